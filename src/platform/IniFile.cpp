#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Cp932Bytes.h"
#include "platform/FileBytes.h"
#include "platform/Utf8Text.h"

namespace {

const char* const Blanks = " \t\r\n\v\f";
const std::string Utf8Mark = "\xEF\xBB\xBF";

// Blanks and quotes are all below 0x40, so they are never the trail byte of a double-byte
// character and can be looked for byte by byte at either end of a text.
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

struct TLine {
    enum TKind { Other, Section, Entry } Kind = Other;
    std::string Name;
    std::string Value;
};

TLine ParseLine(const std::string& line) {
    TLine result;
    std::size_t start = line.find_first_not_of(Blanks);
    if (start == std::string::npos)
        return result;
    if (line[start] == '[') {
        // "]" may be the trail byte of a double-byte character, so step character by character.
        std::size_t close = std::string::npos;
        for (std::size_t i = start + 1; i < line.size(); i += Cp932Bytes::CharLength(line, i))
            if (line[i] == ']')
                close = i;
        if (close != std::string::npos) {
            result.Kind = TLine::Section;
            result.Name = Trim(line.substr(start + 1, close - start - 1));
            return result;
        }
    }
    std::size_t equals = line.find('=', start); // "=" is never a trail byte
    if (equals == std::string::npos)
        return result;
    result.Kind = TLine::Entry;
    result.Name = Trim(line.substr(start, equals - start));
    result.Value = Unquote(Trim(line.substr(equals + 1)));
    return result;
}

// Where a key is, or where it would go: line indexes, -1 for none. Only the first section of
// a name counts, as for the profile functions: a later one of the same name is never read.
struct TLocation {
    long Section = -1;   // header of the first section of that name
    long LastEntry = -1; // last entry line of that section
    long Key = -1;       // first entry of that key in that section
};

TLocation Locate(const std::vector<std::string>& lines, const std::string& sectionName,
                 const std::string& keyName) {
    // The profile functions trim the names they are asked for as they trim those in the file.
    const std::string section = Trim(sectionName);
    const std::string key = Trim(keyName);
    TLocation at;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TLine line = ParseLine(lines[i]);
        if (line.Kind == TLine::Section) {
            if (inSection)
                return at;
            inSection = at.Section < 0 && IniFile::SameName(line.Name, section);
            if (inSection)
                at.Section = static_cast<long>(i);
        } else if (line.Kind == TLine::Entry && inSection) {
            if (IniFile::SameName(line.Name, key)) {
                at.Key = static_cast<long>(i);
                return at;
            }
            at.LastEntry = static_cast<long>(i);
        }
    }
    return at;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    std::string data = ReadFileBytes(FFileName);
    // A file an editor saved as UTF-8 with a byte order mark is read as UTF-8, as the profile
    // functions do, and written back the same way.
    if (data.compare(0, Utf8Mark.size(), Utf8Mark) == 0) {
        FUtf8 = true;
        data = Utf8Text::ToCp932(data.substr(Utf8Mark.size()));
    }
    // A line ends with CR LF, LF or a CR alone, as for the profile functions; neither byte is
    // ever a trail byte.
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        FLines.push_back(data.substr(pos, end - pos));
        pos = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    TLocation at = Locate(FLines, section, key);
    return at.Key < 0 ? defaultValue : ParseLine(FLines[at.Key]).Value;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Locate(FLines, section, key).Key >= 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return Locate(FLines, section, {}).Section >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> sections;
    for (const std::string& text : FLines) {
        TLine line = ParseLine(text);
        if (line.Kind == TLine::Section)
            sections.push_back(line.Name);
    }
    return sections;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    TLocation at = Locate(FLines, section, key);
    if (at.Key >= 0) {
        FLines[at.Key] = ParseLine(FLines[at.Key]).Name + "=" + value;
    } else if (at.Section >= 0) {
        long after = at.LastEntry >= 0 ? at.LastEntry : at.Section;
        FLines.insert(FLines.begin() + after + 1, Trim(key) + "=" + value);
    } else {
        FLines.push_back("[" + Trim(section) + "]");
        FLines.push_back(Trim(key) + "=" + value);
    }
}

void TIniFile::UpdateFile() const {
    std::string text;
    for (const std::string& line : FLines)
        text += line + "\r\n";
    if (FUtf8)
        text = Utf8Mark + Utf8Text::FromCp932(text);
    ReplaceFileAtomically(FFileName, text);
}

namespace IniFile {

std::string ReadString(const std::string& fileName, const std::string& section,
                       const std::string& key, const std::string& defaultValue) {
    return TIniFile(fileName).ReadString(section, key, defaultValue);
}

void WriteString(const std::string& fileName, const std::string& section, const std::string& key,
                 const std::string& value) {
    TIniFile ini(fileName);
    ini.WriteString(section, key, value);
    ini.UpdateFile();
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (std::size_t i = 0; i < a.size();) {
        if (Cp932Bytes::CharLength(a, i) == 2) {
            if (a.compare(i, 2, b, i, 2) != 0)
                return false;
            i += 2;
        } else {
            if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace IniFile
