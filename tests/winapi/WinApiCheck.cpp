// Checks our substitutes of Windows functions against the functions themselves, under wine or
// on Windows: the INI layer against GetPrivateProfileStringA / WritePrivateProfileStringA,
// our code page 932 conversion (a table that common/Cp932 wrote, tests/winapi/Cp932Table.cpp)
// against MultiByteToWideChar / WideCharToMultiByte, and our version resource reader against
// GetFileVersionInfoW. Every difference found is printed; the run passes when they are exactly
// the ones listed, with their reasons, in the expected file (lines "# ..." are comments). With
// QX_WINAPI_WRITE=1 the found differences replace the list instead.
//   winapi_check ini EXPECTED
//   winapi_check cp932 EXPECTED TABLE
//   winapi_check pe EXPECTED FILE...
#include "platform/IniFile.h"
#include "platform/PeVersion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

// Declared by hand because the name exists only through the macro in OurPeVersion.cpp. It must
// stay outside the unnamed namespace below: inside it, the declaration would name another function
// with internal linkage, and the link would fail.
bool OurReadPeFileVersion(const std::string& fileName, std::string& fileVersion);

namespace {

using Differences = std::vector<std::string>;

// Bytes as printable ASCII: everything else as \xNN.
std::string Shown(const std::string& bytes) {
    // The backslash is escaped too, so a literal "\x41" in a value cannot be taken for an escaped
    // byte. Line breaks become \x0D and \x0A, which keeps a difference on one line, as the
    // expected file needs.
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    // The limit applies to the escaped text, but the count shown is that of the raw bytes: 5000
    // times "x" becomes 60 of them and "...(5000 bytes)".
    return text.size() > 80 ? text.substr(0, 60) + "...(" + std::to_string(bytes.size()) + " bytes)"
                            : text;
}

// Code page 932 bytes of UTF-8 text, for writing the cases readably.
std::string Sjis(const std::string& utf8) {
    // There is no direct conversion, so the text goes through UTF-16. Each step calls the function
    // twice, first without a buffer to get the length. As the input lengths are passed explicitly,
    // no terminating null is counted or written into the result.
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), wideLength);
    const int length =
        WideCharToMultiByte(932, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, 0, wide.data(), wideLength, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the line ends of the cases as written, since mixed CR, LF and CRLF are
    // part of what is tested. The temporary stream closes at the end of the statement, so the file
    // is complete before a reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- INI ------------------------------------------------------------------------------------

struct TKey {
    std::string Section, Key;
};
struct TWrite {
    std::string Section, Key, Value;
};
// One file content with what is done to it. Reads are looked up in the untouched file and again,
// along with the written keys, after Writes were applied in order to two copies. A case with no
// Writes ends after the reading half.
struct TIniCase {
    std::string Name;
    std::optional<std::string> Content; // nullopt: no file
    std::vector<TKey> Reads;
    std::vector<TWrite> Writes;
};

// The name of a case is part of each difference line, so renaming one makes its lines in the
// expected file stale. The position only numbers the temporary files; cases can be inserted
// anywhere without changing the text of the others' lines.
std::vector<TIniCase> IniCases() {
    // These lengths must stay well below the 100000-byte buffer in ApiRead, or the system's value
    // would be cut and differ for that reason alone.
    const std::string longValue(5000, 'x');
    const std::string longerValue(40000, 'y');
    const std::string longKey(300, 'k');
    return {
        {"duplicate sections",
         "[A]\r\nx=1\r\n[B]\r\nx=2\r\n[A]\r\nx=3\r\ny=4\r\n",
         {{"A", "x"}, {"A", "y"}, {"B", "x"}},
         {{"A", "y", "5"}, {"A", "z", "6"}}},
        {"duplicate keys",
         "[A]\r\nk=1\r\nk=2\r\nK=3\r\n",
         {{"A", "k"}, {"A", "K"}},
         {{"A", "k", "9"}}},
        {"blanks around names and values",
         "  [ Sec One ]  \r\n  key one  =  value one  \r\n\tTab\t=\tv\t\r\n",
         {{"Sec One", "key one"}, {" Sec One ", " key one "}, {"Sec One", "Tab"}},
         {{"Sec One", "key one", "new"}, {"Sec One", "Tab", "  padded  "}}},
        {"quotes",
         "[Q]\r\na=\"quoted\"\r\nb='single'\r\nc=\"mismatched'\r\nd=\"\"\r\ne=\" spaced \"\r\n"
         "f=\"inner\"quote\"\r\ng=\"\r\nh= \"x\" \r\n",
         {{"Q", "a"},
          {"Q", "b"},
          {"Q", "c"},
          {"Q", "d"},
          {"Q", "e"},
          {"Q", "f"},
          {"Q", "g"},
          {"Q", "h"}},
         {{"Q", "w", "\"kept\""}, {"Q", "a", "'x'"}}},
        {"comments",
         "; comment\r\n[C]\r\n;a=1\r\n# b=2\r\nc=3 ; tail\r\n[;D]\r\nx=1\r\n",
         {{"C", ";a"}, {"C", "# b"}, {"C", "c"}, {";D", "x"}, {"C", "a"}},
         {{"C", "c", "4"}}},
        {"empty values and names",
         "[E]\r\nempty=\r\n=nokey\r\nnoequals\r\nspaces=   \r\n[]\r\nk=in empty section\r\n",
         {{"E", "empty"}, {"E", ""}, {"E", "noequals"}, {"E", "spaces"}, {"", "k"}},
         {{"E", "empty", ""}, {"E", "fresh", ""}}},
        {"LF line ends",
         "[L]\na=1\nb=2\n",
         {{"L", "a"}, {"L", "b"}},
         {{"L", "c", "3"}, {"L", "a", "0"}}},
        {"mixed line ends",
         "[M]\r\na=1\rb=2\r\nc=3\n\r\nd=4",
         {{"M", "a"}, {"M", "b"}, {"M", "c"}, {"M", "d"}},
         {{"M", "c", "5"}}},
        {"CP932 text",
         Sjis("[設定]\r\nユーザー名=表示ソフト\r\n[ゼ]\r\nキー=値\\\r\nＡＢ=全角\r\nﾃｽﾄ=半角\r\n"),
         {{Sjis("設定"), Sjis("ユーザー名")},
          {Sjis("ゼ"), Sjis("キー")},
          {Sjis("ゼ"), Sjis("ＡＢ")},
          {Sjis("ゼ"), Sjis("ａｂ")},
          {Sjis("ゼ"), Sjis("ﾃｽﾄ")},
          {Sjis("ヂ"), Sjis("キー")}},
         {{Sjis("設定"), Sjis("ユーザー名"), Sjis("ソ表")},
          {Sjis("新規"), Sjis("名前"), Sjis("値")}}},
        {"long lines",
         "[Long]\r\nv=" + longValue + "\r\nw=" + longerValue + "\r\n" + longKey + "=long key\r\n",
         {{"Long", "v"}, {"Long", "w"}, {"Long", longKey}},
         {{"Long", "v", longValue + "z"}}},
        {"no final line break",
         "[N]\r\na=1\r\nb=last",
         {{"N", "a"}, {"N", "b"}},
         {{"N", "c", "2"}, {"N", "b", "changed"}}},
        {"lines before the first section",
         "a=1\r\n[S]\r\nb=2\r\n",
         {{"", "a"}, {"S", "b"}, {"S", "a"}},
         {{"S", "c", "3"}}},
        {"section lines with more on them",
         "[S] trailing\r\nx=1\r\n[T\r\ny=2\r\n[U]]\r\nz=3\r\n",
         {{"S", "x"}, {"T", "y"}, {"[T", "y"}, {"S", "y"}, {"U", "z"}, {"U]", "z"}},
         {}},
        {"names without regard to case",
         "[Global]\r\nUserID=abc\r\n",
         {{"GLOBAL", "userid"}, {"global", "USERID"}},
         {{"gLoBaL", "USERID", "def"}}},
        {"equals and blanks inside",
         "[S]\r\na=b=c\r\nkey with space=1\r\n a b = c d \r\n",
         {{"S", "a"}, {"S", "key with space"}, {"S", "a b"}},
         {{"S", "x", "y=z"}}},
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF[B]\r\nx=1\r\n名前=表ソ\r\n",
         {{"B", "x"}, {"B", Sjis("名前")}},
         {{"B", "y", Sjis("値")}, {"B", "x", "2"}}},
        {"empty file", "", {{"A", "a"}}, {{"A", "a", "1"}, {"B", "b", "2"}}},
        {"no file", std::nullopt, {{"A", "a"}}, {{"A", "a", "1"}, {"A", "b", "2"}}},
    };
}

// Both readers get the same default, so a key that is not found shows as "<default>" and stays
// distinct from a key with an empty value.
const char* const Default = "<default>";

std::string ApiRead(const std::string& file, const TKey& key) {
    std::vector<char> buffer(100000);
    const DWORD n = GetPrivateProfileStringA(key.Section.c_str(), key.Key.c_str(), Default,
                                             buffer.data(), DWORD(buffer.size()), file.c_str());
    // The returned count leaves out the terminating null, so it is the exact length of the value.
    return std::string(buffer.data(), n);
}

std::string OurRead(const std::string& file, const TKey& key) {
    return IniFile::ReadString(file, key.Section, key.Key, Default);
}

std::string ApiSections(const std::string& file) {
    std::vector<char> buffer(100000);
    const DWORD n =
        GetPrivateProfileSectionNamesA(buffer.data(), DWORD(buffer.size()), file.c_str());
    std::string names;
    // The buffer holds names one after another, each ended by a null, with an empty name as the
    // end mark. The step of strlen + 1 moves past the null; sections A and B come out as "A|B|",
    // the same form as OurSections builds.
    for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += std::strlen(p) + 1)
        names += std::string(p) + "|";
    return names;
}

std::string OurSections(const std::string& file) {
    std::string names;
    for (const std::string& name : TIniFile(file).ReadSections())
        names += name + "|";
    return names;
}

// Runs each case in two halves: both readers on one file, then both writers on a copy of their
// own, with the results read back crosswise. Differences are collected and never stop the run. The
// folder must exist already, and the files are left in it for main to delete.
Differences CheckIni(const std::string& folder) {
    Differences found;
    int number = 0;
    for (const TIniCase& c : IniCases()) {
        ++number;
        const std::string base = folder + "\\case" + std::to_string(number);
        // Compares the raw bytes and escapes them only for the message, so values whose shortened
        // texts look alike still count as different.
        auto differ = [&](const std::string& what, const std::string& ours,
                          const std::string& api) {
            if (ours != api)
                found.push_back("ini \"" + c.Name + "\" " + what + ": ours=" + Shown(ours) +
                                " api=" + Shown(api));
        };
        // Reading the same file.
        const std::string file = base + "-read.ini";
        // Needed for the case with no file: nothing is written then, and a file left under this
        // name would be read instead.
        DeleteFileA(file.c_str());
        if (c.Content)
            WriteFile(file, *c.Content);
        for (const TKey& key : c.Reads)
            differ("read [" + Shown(key.Section) + "] " + Shown(key.Key), OurRead(file, key),
                   ApiRead(file, key));
        differ("sections", OurSections(file), ApiSections(file));

        // Writing: each writes its own copy, then both read both.
        if (c.Writes.empty())
            continue;
        const std::string ours = base + "-ours.ini";
        const std::string theirs = base + "-api.ini";
        for (const std::string& path : {ours, theirs}) {
            DeleteFileA(path.c_str());
            if (c.Content)
                WriteFile(path, *c.Content);
        }
        // Created after the copy is on disk, so that it starts from the content of the case.
        TIniFile ini(ours);
        for (const TWrite& w : c.Writes)
            ini.WriteString(w.Section, w.Key, w.Value);
        // Must come before the comparisons, which open the file by its name and not through this
        // object.
        ini.UpdateFile();
        for (const TWrite& w : c.Writes)
            WritePrivateProfileStringA(w.Section.c_str(), w.Key.c_str(), w.Value.c_str(),
                                       theirs.c_str());
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str()); // flush the cache
        // The keys to check afterwards are those read before plus the written ones not yet among
        // them. For "duplicate sections" the reads hold A/x, A/y and B/x, so of the writes A/y and
        // A/z only A/z is added. The match is exact: names that differ only in case are checked as
        // separate keys.
        std::vector<TKey> keys = c.Reads;
        for (const TWrite& w : c.Writes)
            if (std::none_of(keys.begin(), keys.end(), [&](const TKey& k) {
                    return k.Section == w.Section && k.Key == w.Key;
                }))
                keys.push_back({w.Section, w.Key});
        for (const TKey& key : keys) {
            const std::string name = "[" + Shown(key.Section) + "] " + Shown(key.Key);
            // The first two comparisons set reader against reader on the same file, once for each
            // writer. The third sets writer against writer: our reader is used on both files, so
            // the side printed as "api" there is what we read from the file the system wrote.
            differ("written by ours, read " + name, OurRead(ours, key), ApiRead(ours, key));
            differ("written by the api, read " + name, OurRead(theirs, key), ApiRead(theirs, key));
            differ("value after writing " + name, OurRead(ours, key), OurRead(theirs, key));
        }
        // The bytes differ by design: the system's writer rewrites the whole file in its own
        // layout (wine trims every line), ours changes only the lines written.
    }
    return found;
}

// ---- code page 932 --------------------------------------------------------------------------

std::string Hex(const std::string& bytes) {
    // The table uses the same "-" for nothing. An empty field would vanish when the line is split
    // at blanks, and the next field would take its place.
    if (bytes.empty())
        return "-";
    std::string text;
    char hex[4];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        text += hex;
    }
    return text;
}

std::string Hex(const std::wstring& text) {
    if (text.empty())
        return "-";
    std::string out;
    char hex[8];
    // Four uppercase digits for each UTF-16 unit, exactly as the table has them, because the
    // results are compared as text.
    for (wchar_t c : text) {
        std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
        out += hex;
    }
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    if (hex == "-")
        return bytes;
    // Takes two digits at a time, so "8140" gives the bytes 81 and 40; a single digit left at the
    // end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::wstring ApiDecode(const std::string& bytes) {
    // Sixteen units are ample for the one or two bytes passed here. An empty input makes the
    // function return 0, which gives an empty string and so "-" in Hex; CheckCp932 relies on that
    // when a sequence has no second byte.
    wchar_t out[16];
    const int n = MultiByteToWideChar(932, 0, bytes.data(), int(bytes.size()), out, 16);
    return std::wstring(out, std::size_t(std::max(n, 0)));
}

std::string ApiEncode(const std::wstring& text, DWORD flags) {
    char out[16];
    // The flags decide what happens to a character the code page lacks: with WC_NO_BEST_FIT_CHARS
    // it becomes the "?" given here, with 0 the system may put a similar character in its place.
    const int n =
        WideCharToMultiByte(932, flags, text.data(), int(text.size()), out, 16, "?", nullptr);
    return std::string(out, std::size_t(std::max(n, 0)));
}

// Runs of neighbouring entries that differ in the same way are written as one line, so that
// the list stays readable: "D 8540-859E ours=... api=..." names the first and the last.
class TRuns {
public:
    explicit TRuns(Differences& out) : FOut(out) {}
    ~TRuns() { Flush(); }
    // Extends the open run if kind and pattern are the same and the key is the next one; otherwise
    // the run is written and a new one begins. Keys 8540, 8541 and 8543 with one pattern give
    // "8540-8541" and "8543". Callers must therefore add keys in ascending order, and the pattern
    // must not be empty, as an empty FPattern means that no run is open.
    void Add(const std::string& kind, unsigned key, const std::string& pattern) {
        if (!FPattern.empty() && (kind != FKind || pattern != FPattern || key != FLast + 1))
            Flush();
        if (FPattern.empty()) {
            FKind = kind;
            FFirst = key;
            FPattern = pattern;
        }
        FLast = key;
    }
    void Flush() {
        if (FPattern.empty())
            return;
        char range[32];
        if (FFirst == FLast)
            std::snprintf(range, sizeof range, "%04X", FFirst);
        else
            std::snprintf(range, sizeof range, "%04X-%04X", FFirst, FLast);
        FOut.push_back("cp932 " + FKind + " " + range + " " + FPattern);
        // Marks the run as closed, so a second Flush, as from the destructor after an explicit
        // call, adds nothing.
        FPattern.clear();
    }

private:
    Differences& FOut;
    std::string FKind, FPattern;
    unsigned FFirst = 0, FLast = 0;
};

// A run of double-byte sequences often differs only in how the second byte comes out when a
// decoder takes it on its own: "+2nd" stands for that, so that such a run is one line.
std::string TrailNamed(const std::string& utf16, const std::string& bytes,
                       const std::string& secondAlone) {
    // Works on hex text: if a sequence ending in byte 41 decodes to "FFFD0041" and 41 alone to
    // "0041", the result is "FFFD+2nd". The longer-than test makes sure something is left before
    // the suffix, so a result that is nothing but the second byte's keeps its digits.
    if (bytes.size() == 2 && secondAlone != "-" && utf16.size() > secondAlone.size() &&
        utf16.ends_with(secondAlone))
        return utf16.substr(0, utf16.size() - secondAlone.size()) + "+2nd";
    return utf16;
}

// Reads the table once, comparing the decodings on the way and storing both directions, then
// compares the encodings, the best-fit results and the round trips from what was stored. The later
// steps need the whole table, because a decoded character is looked up among the encodings, which
// come last in it.
Differences CheckCp932(const std::string& table) {
    Differences found;
    std::ifstream in(table);
    if (!in) {
        // Reported as a difference, so a missing table cannot pass for a table without
        // differences.
        found.push_back("cp932 table missing: " + table);
        return found;
    }
    // Being sorted by code point, the map hands the runs below their keys in ascending order.
    std::map<unsigned, std::string> ourEncoding; // code point -> bytes
    std::vector<std::pair<std::string, std::wstring>> ourDecoding;
    TRuns decodeRuns(found);
    std::map<unsigned char, std::string> ourSingle; // the table has the single bytes first
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, input, output;
        fields >> kind >> input >> output;
        // Lines with fewer than three fields land here too, blank ones included, as the missing
        // fields stay empty. The digit check also keeps stoul and stoi from throwing on the input
        // field.
        if (input.empty() || output.empty() ||
            input.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
            found.push_back("cp932 table line not understood: " + line);
            continue;
        }
        if (kind == "D") {
            const std::string bytes = FromHex(input);
            const std::wstring api = ApiDecode(bytes);
            // The bytes read as one number, 81 40 as 0x8140, so sequences with neighbouring second
            // bytes have neighbouring keys and can form a run.
            const unsigned key = std::stoul(input, nullptr, 16);
            if (bytes.size() == 1)
                ourSingle[static_cast<unsigned char>(bytes[0])] = output;
            if (Hex(api) != output) {
                const std::string second = bytes.size() == 2 ? bytes.substr(1) : std::string();
                // Each side is shortened by its own decoding of the second byte: ours from the
                // table's single-byte lines, the system's by asking it again. A single byte has no
                // second one, and "-" switches the shortening off.
                const std::string ourSecond =
                    second.empty() ? "-" : ourSingle[static_cast<unsigned char>(second[0])];
                decodeRuns.Add("decode", key,
                               "ours=" + TrailNamed(output, bytes, ourSecond) +
                                   " api=" + TrailNamed(Hex(api), bytes, Hex(ApiDecode(second))));
            }
            std::wstring ours;
            // Turns the hex back into UTF-16 units, four digits each; "-" leaves the text empty,
            // and the round trips then pass over it.
            for (std::size_t i = 0; output != "-" && i + 3 < output.size(); i += 4)
                ours += wchar_t(std::stoul(output.substr(i, 4), nullptr, 16));
            ourDecoding.emplace_back(bytes, ours);
        } else if (kind == "E") {
            ourEncoding[std::stoul(input, nullptr, 16)] = output;
        }
    }
    // Writes the last run now, so the decode lines stay together ahead of the encode lines.
    decodeRuns.Flush();
    {
        TRuns encodeRuns(found);
        TRuns bestFitRuns(found);
        for (const auto& [code, ours] : ourEncoding) {
            // One unit is enough for a code point here, since the table covers the Basic
            // Multilingual Plane without the surrogates.
            const std::wstring text(1, wchar_t(code));
            const std::string strict = Hex(ApiEncode(text, WC_NO_BEST_FIT_CHARS));
            if (strict != ours)
                encodeRuns.Add("encode", code, "ours=" + ours + " api=" + strict);
        }
        // Closes the encode runs before the best-fit lines start; those are completed when the
        // block ends and bestFitRuns is destroyed.
        encodeRuns.Flush();
        // What the system's default conversion (best fit) makes of characters that the code
        // page cannot hold, where ours writes "?".
        for (const auto& [code, ours] : ourEncoding) {
            const std::wstring text(1, wchar_t(code));
            // Compares the system with itself, with and without best fit. The pattern names only
            // our bytes and not the fitted ones; neighbouring characters with different
            // substitutes thus still share one line.
            const std::string fitted = Hex(ApiEncode(text, 0));
            const std::string strict = Hex(ApiEncode(text, WC_NO_BEST_FIT_CHARS));
            if (fitted != strict)
                bestFitRuns.Add("best-fit", code, "ours=" + ours);
        }
    }
    // Round trips: every sequence that both decode alike comes back as the same bytes from
    // either encoder, so a file the tool writes reads the same on Windows and the other way round.
    TRuns roundRuns(found);
    for (const auto& [bytes, ours] : ourDecoding) {
        // Leaves out what has no single character to send back: sequences that give none or
        // several, the replacement character U+FFFD, and those the system decodes differently,
        // which the decode lines report already.
        if (ours.size() != 1 || ours[0] == 0xFFFD || ApiDecode(bytes) != ours)
            continue;
        const auto it = ourEncoding.find(ours[0]);
        // This "?" is a marker for a character the table has no encoding of. It is not hex, so it
        // cannot equal the system's result and is always reported.
        const std::string back = it == ourEncoding.end() ? "?" : it->second;
        const std::string apiBack = Hex(ApiEncode(ours, WC_NO_BEST_FIT_CHARS));
        unsigned key = 0;
        for (unsigned char c : bytes)
            key = key << 8 | c;
        // Sequences of the duplicate rows (NEC and IBM extensions) come back as the
        // preferred code from both alike: only a disagreement counts.
        if (back != apiBack)
            roundRuns.Add("round-trip", key,
                          "U+" + Hex(ours) + " ours=" + back + " api=" + apiBack);
    }
    return found;
}

// ---- version resources ----------------------------------------------------------------------

Differences CheckPe(const std::vector<std::string>& files) {
    // Compares both the success and the text of the two readers for each file. Every result is
    // printed, also when they agree, but only disagreements are returned.
    Differences found;
    for (const std::string& file : files) {
        // A start value other than empty reveals a reader that reports success without setting the
        // text: it would show as "unchanged".
        std::string ours = "unchanged", api = "unchanged";
        const bool oursRead = OurReadPeFileVersion(file, ours);
        const bool apiRead = ReadPeFileVersion(file, api);
        // The quotes keep a version text apart from the bare none that stands for failure.
        const std::string o = oursRead ? "\"" + ours + "\"" : "none";
        const std::string a = apiRead ? "\"" + api + "\"" : "none";
        // Without the folder, the lines in the expected file hold wherever the files lie. If there
        // is no separator, npos + 1 wraps to 0 and the whole name is kept.
        const std::string name = file.substr(file.find_last_of("/\\") + 1);
        std::printf("pe %s: ours=%s api=%s\n", name.c_str(), o.c_str(), a.c_str());
        if (o != a)
            found.push_back("pe " + name + ": ours=" + o + " api=" + a);
    }
    return found;
}

// ---- the list ---------------------------------------------------------------------------------

int Compare(const Differences& found, const std::string& expectedFile) {
    // Returns the exit code: 0 if the found and the listed differences are the same, 1 otherwise.
    // It fails in both directions, on a new difference and on a listed one that no longer occurs,
    // so the list cannot go stale unnoticed.
    std::vector<std::string> expected;
    std::vector<std::string> kept; // comments, written back with a new list
    {
        // The block closes this stream before the same file may be opened for rewriting below.
        std::ifstream in(expectedFile, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // Binary mode leaves the CR of a CRLF file in place, and with it no line would match.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with("#"))
                kept.push_back(line);
            else if (!line.empty())
                expected.push_back(line);
        }
    }
    const char* write = std::getenv("QX_WINAPI_WRITE");
    if (write && std::string(write) == "1") {
        // Comments are written first, in their old order, and all differences after them; a
        // comment that stood between two entries moves to the top. Nothing is compared in this
        // mode.
        std::ofstream out(expectedFile, std::ios::binary | std::ios::trunc);
        for (const std::string& line : kept)
            out << line << "\n";
        for (const std::string& line : found)
            out << line << "\n";
        std::printf("%zu differences written to %s\n", found.size(), expectedFile.c_str());
        return 0;
    }
    // Sets are used for the lookups, so neither the order of the lines nor repeated ones matter to
    // the result.
    const std::set<std::string> want(expected.begin(), expected.end());
    const std::set<std::string> got(found.begin(), found.end());
    int failures = 0;
    for (const std::string& line : found) {
        std::printf("difference: %s\n", line.c_str());
        if (!want.count(line)) {
            std::printf("  NOT LISTED in %s\n", expectedFile.c_str());
            ++failures;
        }
    }
    for (const std::string& line : expected)
        if (!got.count(line)) {
            std::printf("listed but not found (gone): %s\n", line.c_str());
            ++failures;
        }
    // The whole run counts as a single test, passed or failed, however many lines are wrong.
    std::printf("%zu differences, %zu listed; %d passed, %d failed\n", found.size(),
                expected.size(), failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: winapi_check ini|cp932|pe EXPECTED [TABLE | FILE...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    // The "A" functions take their bytes in the ANSI code page, so under another one the INI cases
    // would test something else. Exit code 2 means that nothing was compared, as with wrong
    // arguments, and 1 that the comparison failed.
    if (GetACP() != 932) {
        std::fprintf(stderr, "the ANSI code page is %u, not 932: run with LC_ALL=ja_JP.UTF-8\n",
                     GetACP());
        return 2;
    }
    Differences found;
    if (mode == "ini") {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its path with a backslash, so the name is simply appended. The process
        // ID keeps runs at the same time out of each other's files.
        const std::string folder =
            std::string(temp) + "qxwinapi-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        found = CheckIni(folder);
        WIN32_FIND_DATAA entry;
        // RemoveDirectoryA takes only an empty folder, so the files go first; all that CheckIni
        // writes ends in .ini.
        HANDLE search = FindFirstFileA((folder + "\\*.ini").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((folder + "\\" + entry.cFileName).c_str());
            while (FindNextFileA(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    } else if (mode == "cp932" && argc == 4) {
        found = CheckCp932(argv[3]);
    } else if (mode == "pe") {
        // The files start after EXPECTED. With none given nothing is found, and any line in the
        // list then counts as gone.
        found = CheckPe(std::vector<std::string>(argv + 3, argv + argc));
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    return Compare(found, argv[2]);
}
