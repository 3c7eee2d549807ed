/*
 * Finds the FileVersion text by walking the raw bytes of a PE file, read whole into memory.
 * FindVersionResource goes from the headers through the section table and the resource tree to the
 * offset and size of the version data. VersionInfo then descends the nested blocks found there by
 * key, and Utf16ToUtf8 converts the text at the end. Header and tree reads yield an empty optional
 * past the end of the file, while VersionInfo relies on its whole range having been checked
 * beforehand.
 */
#include "platform/PeVersion.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// Little-endian reads that answer nothing instead of reading past the end.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : FData(std::move(data)) {}

    uint64_t Size() const { return FData.size(); }
    bool Has(uint64_t offset, uint64_t count) const {
        // The order matters: the subtraction cannot wrap once offset is known to be within the
        // data, and offset + count, which could wrap, is never formed. With 10 bytes, Has(8, 2)
        // holds and Has(9, 2) fails because 2 > 1.
        return offset <= FData.size() && count <= FData.size() - offset;
    }
    std::optional<uint16_t> U16(uint64_t offset) const {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<uint16_t>(FData[offset] | FData[offset + 1] << 8);
    }
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (!Has(offset, 4))
            return std::nullopt;
        // The top byte is widened to unsigned first, since as an int a value of 0x80 or more would
        // be shifted into the sign bit.
        return static_cast<uint32_t>(FData[offset] | FData[offset + 1] << 8 |
                                     FData[offset + 2] << 16 |
                                     static_cast<uint32_t>(FData[offset + 3]) << 24);
    }

private:
    std::vector<unsigned char> FData;
};

// Maps a range of addresses in the loaded image to the bytes that back it in the file.
struct Section {
    uint32_t VirtualAddress;
    uint32_t RawSize;
    uint32_t RawOffset;
};

constexpr uint32_t ResourceTypeVersion = 16;
constexpr uint32_t VersionInfoId = 1;
// The high bit has two uses: in an entry's first field it marks a name instead of an id, in the
// second a further directory instead of a data entry.
constexpr uint32_t SubdirectoryFlag = 0x80000000;

// File offset of count bytes at a relative virtual address, when a section's raw data holds
// all of them.
std::optional<uint64_t> FileOffset(const Bytes& file, const std::vector<Section>& sections,
                                   uint32_t rva, uint32_t count) {
    for (const Section& section : sections) {
        if (rva < section.VirtualAddress)
            continue;
        uint64_t inSection = rva - section.VirtualAddress;
        // The sum is 64-bit, so a huge count cannot wrap past this test. With VirtualAddress
        // 0x3000, RawSize 0x400 and RawOffset 0x1200, rva 0x3010 lies 0x10 into the section and
        // maps to file offset 0x1210.
        if (inSection + count > section.RawSize)
            continue;
        uint64_t offset = section.RawOffset + inSection;
        // A section header can claim more raw data than the file has, so the file's real size is
        // tested as well.
        if (file.Has(offset, count))
            return offset;
    }
    return std::nullopt;
}

struct ResourceEntry {
    uint32_t Offset; // from the start of the resource section
    bool Subdirectory;
};

// The entry with the given id, or the first entry when id is empty.
std::optional<ResourceEntry> FindEntry(const Bytes& file, uint64_t directory,
                                       std::optional<uint32_t> id) {
    auto named = file.U16(directory + 12);
    auto numbered = file.U16(directory + 14);
    if (!named || !numbered)
        return std::nullopt;
    // Named and numbered entries form one array of 8-byte entries after the 16-byte directory
    // header. The counts come from the file and may be too large; the first entry past the end
    // stops the search.
    uint32_t count = *named + *numbered;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entry = directory + 16 + 8 * uint64_t{i};
        auto name = file.U32(entry);
        auto target = file.U32(entry + 4);
        if (!name || !target)
            return std::nullopt;
        // A target of 0x80000030 becomes Offset 0x30 with Subdirectory true.
        if (!id || (!(*name & SubdirectoryFlag) && *name == *id))
            return ResourceEntry{*target & ~SubdirectoryFlag, (*target & SubdirectoryFlag) != 0};
    }
    return std::nullopt;
}

// Where the version resource's bytes are: file offset and size.
std::optional<std::pair<uint64_t, uint32_t>> FindVersionResource(const Bytes& file) {
    // An empty optional compares unequal to any number, so a file too short to hold the field is
    // refused here too.
    if (file.U16(0) != 0x5A4D) // "MZ"
        return std::nullopt;
    auto peOffset = file.U32(0x3C);
    if (!peOffset || file.U32(*peOffset) != 0x00004550) // "PE\0\0"
        return std::nullopt;
    // The 64-bit 4 keeps the sum from wrapping when the file gives an offset near 0xFFFFFFFF.
    uint64_t coff = *peOffset + uint64_t{4};
    auto sectionCount = file.U16(coff + 2);
    auto optionalSize = file.U16(coff + 16);
    if (!sectionCount || !optionalSize)
        return std::nullopt;

    uint64_t optional = coff + 20;
    auto magic = file.U16(optional);
    uint64_t directories = 0;
    if (magic == 0x10B)
        directories = optional + 92; // PE32
    else if (magic == 0x20B)
        directories = optional + 108; // PE32+
    else
        return std::nullopt;
    auto directoryCount = file.U32(directories);
    // The resource directory is the third entry, index 2, so at least three must exist and lie
    // inside the optional header. For PE32 the count is at 92 and the resource entry at 92 + 4 +
    // 16 = 112, which needs a header of at least 120 bytes.
    if (!directoryCount || *directoryCount < 3 ||
        directories + 4 + 3 * 8 > optional + *optionalSize)
        return std::nullopt;
    auto resourceRva = file.U32(directories + 4 + 2 * 8);
    if (!resourceRva || *resourceRva == 0)
        return std::nullopt;

    std::vector<Section> sections;
    // The section table follows the optional header at its stated size, which varies with the
    // number of directories.
    uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        uint64_t header = table + 40 * uint64_t{i};
        auto address = file.U32(header + 12);
        auto rawSize = file.U32(header + 16);
        auto rawOffset = file.U32(header + 20);
        if (!address || !rawSize || !rawOffset)
            return std::nullopt;
        sections.push_back({*address, *rawSize, *rawOffset});
    }

    // Three levels: type, name, language; the version resource is type 16, name 1, any language.
    auto root = FileOffset(file, sections, *resourceRva, 16);
    if (!root)
        return std::nullopt;
    auto type = FindEntry(file, *root, ResourceTypeVersion);
    if (!type || !type->Subdirectory)
        return std::nullopt;
    // Offsets in the tree count from its root, not from the directory that holds the entry, so
    // each level adds to *root.
    auto name = FindEntry(file, *root + type->Offset, VersionInfoId);
    if (!name || !name->Subdirectory)
        return std::nullopt;
    auto language = FindEntry(file, *root + name->Offset, std::nullopt);
    if (!language || language->Subdirectory)
        return std::nullopt;
    auto dataRva = file.U32(*root + language->Offset);
    auto dataSize = file.U32(*root + language->Offset + 4);
    if (!dataRva || !dataSize)
        return std::nullopt;
    // Unlike the tree's offsets, the data entry holds a virtual address and has to be mapped
    // again. Asking for all dataSize bytes here is what lets VersionInfo read without testing each
    // result.
    auto data = FileOffset(file, sections, *dataRva, *dataSize);
    if (!data)
        return std::nullopt;
    return std::make_pair(*data, *dataSize);
}

// One node of VS_VERSIONINFO: length, value length, type, zero-terminated UTF-16 key, value,
// children; each part starts on a 4-byte boundary counted from the resource's start.
struct Block {
    // End, Value and Children are offsets in the file, and Value and Children never exceed End.
    uint64_t End;
    std::u16string Key;
    uint64_t Value;
    uint64_t Children;
};

// Walks the version blocks in size bytes from start, a range that must lie wholly inside file. It
// keeps a reference to file, which must outlive it.
class VersionInfo {
public:
    VersionInfo(const Bytes& file, uint64_t start, uint64_t size)
        : FFile(file), FStart(start), FEnd(start + size) {}

    std::optional<Block> Root() const { return Parse(FStart, FEnd); }

    // The first child of parent whose key equals key, ignoring the case of ASCII letters.
    std::optional<Block> Child(const Block& parent, const std::u16string& key) const {
        uint64_t position = parent.Children;
        // Parse refuses lengths under 6, so position grows each round and the loop ends. A damaged
        // child ends the search, and siblings after it are not tried.
        while (position < parent.End) {
            auto child = Parse(position, parent.End);
            if (!child)
                return std::nullopt;
            if (SameKey(child->Key, key))
                return child;
            position = Align(child->End);
        }
        return std::nullopt;
    }

    // A text value, up to its terminating zero or the block's end.
    std::u16string Text(const Block& block) const {
        std::u16string text;
        // Goes by the block's end, not by its stated value length. The dereference holds a value
        // because Parse keeps each block within its parent and so within the resource.
        for (uint64_t at = block.Value; at + 2 <= block.End; at += 2) {
            char16_t c = *FFile.U16(at);
            if (c == 0)
                break;
            text += c;
        }
        return text;
    }

private:
    uint64_t Align(uint64_t offset) const {
        // Rounds the distance from the resource's start, which need not itself be a multiple of 4
        // in the file. With FStart 0x1002, offset 0x1008 is 6 bytes in, rounds to 8 and gives
        // 0x100A.
        return FStart + ((offset - FStart + 3) & ~uint64_t{3});
    }

    std::optional<Block> Parse(uint64_t position, uint64_t limit) const {
        if (position + 6 > limit)
            return std::nullopt;
        uint16_t length = *FFile.U16(position);
        uint16_t valueLength = *FFile.U16(position + 2);
        uint16_t type = *FFile.U16(position + 4);
        // The length covers the header, key, value and children, so a child reaching beyond its
        // parent is refused.
        if (length < 6 || position + length > limit)
            return std::nullopt;
        Block block{position + length, {}, 0, 0};
        uint64_t at = position + 6;
        for (;; at += 2) {
            if (at + 2 > block.End)
                return std::nullopt;
            char16_t c = *FFile.U16(at);
            if (c == 0)
                break;
            block.Key += c;
        }
        // Padding may run past a block that ends right after its key, hence the clamp to End. For
        // the key "FileVersion" in an aligned block, 6 header bytes, 22 of key and 2 of terminator
        // make 30, so the value starts at 32.
        block.Value = std::min(Align(at + 2), block.End);
        // Type 1 is text, whose value length counts 16-bit units; otherwise it counts bytes. A
        // text length of 8 thus skips 16 bytes.
        uint64_t valueBytes = type == 1 ? uint64_t{valueLength} * 2 : valueLength;
        block.Children = std::min(Align(block.Value + valueBytes), block.End);
        return block;
    }

    static bool SameKey(const std::u16string& a, const std::u16string& b) {
        if (a.size() != b.size())
            return false;
        // Folding case lets a table key written "041103a4" match "041103A4".
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
        for (size_t i = 0; i < a.size(); ++i) {
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    const Bytes& FFile;
    uint64_t FStart;
    uint64_t FEnd;
};

// Expects a code point up to 0x10FFFF that is no surrogate, which Utf16ToUtf8 ensures. U+3042
// takes the three-byte branch and becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of i then keeps the second half from being read as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(utf8, c);
    }
    return utf8;
}

} // namespace

bool ReadPeFileVersion(const std::string& fileName, std::string& fileVersion) {
    std::ifstream stream(fileName, std::ios::binary);
    if (!stream)
        return false;
    Bytes file(std::vector<unsigned char>(std::istreambuf_iterator<char>(stream), {}));

    auto resource = FindVersionResource(file);
    if (!resource)
        return false;
    VersionInfo info(file, resource->first, resource->second);
    auto root = info.Root();
    // This key must match exactly, unlike the keys looked up through Child.
    if (!root || root->Key != u"VS_VERSION_INFO")
        return false;
    auto strings = info.Child(*root, u"StringFileInfo");
    // A missing level passes on as an empty optional, so the single test of value covers all three
    // lookups.
    auto table = strings ? info.Child(*strings, u"041103A4") : std::nullopt;
    auto value = table ? info.Child(*table, u"FileVersion") : std::nullopt;
    if (!value)
        return false;
    // Written only on success: after false the caller's string is unchanged. A value that is
    // present but empty still returns true.
    fileVersion = Utf16ToUtf8(info.Text(*value));
    return true;
}
