/*
 * Checks the INI reader and writer against real files in temporary folders, mostly as tables of
 * cases that one loop runs through. A read case stores bytes and compares the value handed back, a
 * write case applies its writes, saves once and compares the whole file byte for byte, and a
 * failure case compares the error code and what is left on disk. The shared constants hold the
 * same characters in code page 932 and in UTF-8, so that the cases can cross between the two
 * encodings. Saving with errors and keeping the file mode are checked on POSIX systems alone.
 */
#include "platform/IniFile.h"
#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace std::string_literals;

namespace {

// Code page 932 bytes used below. The trail bytes are ASCII characters that a byte-wise
// reader would take for letters, brackets or path separators.
const std::string KanaA = "\x83\x41";    // ア: trail byte "A"
// Differs from KanaA in the trail byte alone, 0x61 against 0x41, which is exactly the gap between
// ASCII "a" and "A". Folding case byte by byte would therefore make the two names equal.
const std::string KanaDi = "\x83\x61";   // ヂ: trail byte "a"
const std::string KanaSo = "\x83\x5C";   // ソ: trail byte "\"
// In a line "[" + KanaZe with no closing bracket, a byte-wise search finds 0x5D and sees a
// complete section header. The UserID line after it would then no longer belong to [Global].
const std::string KanaZe = "\x83\x5D";   // ゼ: trail byte "]"
const std::string KanjiHyo = "\x95\x5C"; // 表: trail byte "\"
// The same characters in UTF-8, as an editor saving "UTF-8 with BOM" writes them.
const std::string Utf8Mark = "\xEF\xBB\xBF";
const std::string Utf8Hyo = "\xE8\xA1\xA8";    // 表
const std::string Utf8So = "\xE3\x82\xBD";     // ソ
// Takes three bytes in UTF-8 yet is expected to read as a single "?", the same as one stray 0xFF
// byte: "a", this character, "b", 0xFF, "c" gives "a?b?c".
const std::string Utf8Hangul = "\xED\x95\x9C"; // 한: no code page 932 form

// Ends the last line too, so that more text can be appended directly and starts on a line of its
// own.
std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

struct TReadCase {
    const char* Name;
    std::optional<std::string> File; // nullopt: no file
    std::string Section;
    std::string Key;
    std::string Expected;
};

TEST(IniFileRead, FollowsProfileRules) {
    const std::string settings =
        CrLfLines({"; written by hand", "Before=outside any section", "[Global]",
                   "UserID =  abc \t", "Double=\" a b \"", "Single='x y'", "Unmatched=\"abc",
                   "Empty=", "this line has no equals sign", ";Width=1", "Width=900",
                   "UserName=" + KanjiHyo + KanaSo, "[" + KanaA + "]", "Kana=found"}) +
        "[UserInfo]\nMailAddress=a@b.jp\n";
    // "def" is the default passed in every read and is no stored value in these files, so getting
    // it back means the key was not found. Literals with NUL bytes need the s suffix, or the
    // string would stop at the first NUL. "b\xFF" and "c" are separate literals because a hex
    // escape would take the "c" as another digit.
    const std::vector<TReadCase> cases = {
        {"no file", std::nullopt, "Global", "UserID", "def"},
        {"no section", settings, "Missing", "UserID", "def"},
        {"no key", settings, "Global", "Missing", "def"},
        {"value trimmed", settings, "Global", "UserID", "abc"},
        {"names ignore ASCII case", settings, "gLOBAL", "userid", "abc"},
        {"double quotes removed, inner blanks kept", settings, "Global", "Double", " a b "},
        {"single quotes removed", settings, "Global", "Single", "x y"},
        {"unmatched quote kept", settings, "Global", "Unmatched", "\"abc"},
        {"empty value is not the default", settings, "Global", "Empty", ""},
        {"line without equals is no key", settings, "Global", "this line has no equals sign",
         "def"},
        {"commented key does not shadow", settings, "Global", "Width", "900"},
        {"line before first section belongs to none", settings, "", "Before", "def"},
        {"CP932 value bytes as stored", settings, "Global", "UserName", KanjiHyo + KanaSo},
        {"CP932 section found", settings, KanaA, "Kana", "found"},
        {"trail byte A is not folded to a", settings, KanaDi, "Kana", "def"},
        {"LF line ends", settings, "UserInfo", "MailAddress", "a@b.jp"},
        {"trail byte ] does not close a section", "[Global]\r\n[" + KanaZe + "\r\nUserID=abc\r\n",
         "Global", "UserID", "abc"},
        {"binary garbage", "\x00\xff[\x01\r\n\x83\r\n[Global]\r\n\x00=\x00\r\nUserID=abc\r\n\x83"s,
         "Global", "UserID", "abc"},
        {"first of a repeated key", "[Global]\r\nA=1\r\nA=2\r\n", "Global", "A", "1"},
        {"only the first of repeated sections", "[Global]\r\nA=1\r\n[X]\r\n[global]\r\nB=2\r\n",
         "Global", "B", "def"},
        {"names asked for are trimmed", settings, " Global\t", " UserID ", "abc"},
        {"a CR alone ends a line", "[Global]\rA=1\rB=2\r\n", "Global", "B", "2"},
        {"UTF-8 mark: first section read", Utf8Mark + "[Servers]\r\nPackageKey=k\r\n", "Servers",
         "PackageKey", "k"},
        {"UTF-8 mark: text handed out in CP932", Utf8Mark + "[A]\r\nName=" + Utf8Hyo + Utf8So, "A",
         "Name", KanjiHyo + KanaSo},
        {"UTF-8 mark: no CP932 form and bad bytes read as ?",
         Utf8Mark + "[A]\r\nName=a" + Utf8Hangul + "b\xFF" + "c\r\n", "A", "Name", "a?b?c"},
        {"a mark later in the file is text", "[A]\r\n" + Utf8Mark + "[B]\r\nx=1\r\n", "B", "x",
         "def"},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Created inside the loop, so a row without a file can't find the Setting.ini of the row
        // before.
        TTempFolder folder;
        std::string path = folder.Path("Setting.ini");
        if (c.File)
            WriteBytes(path, *c.File);
        EXPECT_EQ(IniFile::ReadString(path, c.Section, c.Key, "def"), c.Expected);
    }
}

struct TWrite {
    std::string Section;
    std::string Key;
    std::string Value;
};

// Writes are applied in the order listed, which matters where new sections or keys are added or
// one key is written twice.
struct TWriteCase {
    const char* Name;
    std::optional<std::string> Before; // nullopt: no file
    std::vector<TWrite> Writes;
    std::string After;
};

TEST(IniFileWrite, KeepsEverythingElseInPlace) {
    const std::vector<TWriteCase> cases = {
        {"no file: sections and keys in write order",
         std::nullopt,
         {{"Global", "UpdateID", "0"}, {"Global", "Executed", "1"}, {"UserInfo", "UserName", ""}},
         "[Global]\r\nUpdateID=0\r\nExecuted=1\r\n[UserInfo]\r\nUserName=\r\n"},
        {"value replaced in its line, other lines kept in order",
         "; note\r\n[Global]\r\nUpdateID=1\r\n; keep me\r\nOther=x\r\n\r\n[Extra]\r\nY=2\r\n",
         {{"Global", "UpdateID", "5"}},
         "; note\r\n[Global]\r\nUpdateID=5\r\n; keep me\r\nOther=x\r\n\r\n[Extra]\r\nY=2\r\n"},
        {"names match without case, file's spelling kept",
         "[global]\r\n  userid = old \r\n",
         {{"Global", "UserID", "new"}},
         "[global]\r\nuserid=new\r\n"},
        {"new key after the last key of its section",
         "[Global]\r\nA=1\r\nno equals\r\n; tail\r\n\r\n[UserInfo]\r\nB=2\r\n",
         {{"Global", "C", "3"}, {"UserInfo", "D", "4"}},
         "[Global]\r\nA=1\r\nC=3\r\nno equals\r\n; tail\r\n\r\n[UserInfo]\r\nB=2\r\nD=4\r\n"},
        {"new key in a section without keys",
         "[Global]\r\n[UserInfo]\r\n",
         {{"Global", "A", "1"}},
         "[Global]\r\nA=1\r\n[UserInfo]\r\n"},
        {"new section at the end",
         "[Global]\r\nA=1\r\n; last line",
         {{"UserInfo", "MailAddress", "a@b.jp"}},
         "[Global]\r\nA=1\r\n; last line\r\n[UserInfo]\r\nMailAddress=a@b.jp\r\n"},
        {"LF file written with CR LF",
         "[Global]\nA=1\n[X]\nB=2",
         {{"Global", "A", "2"}},
         "[Global]\r\nA=2\r\n[X]\r\nB=2\r\n"},
        {"binary garbage kept byte for byte",
         "\x00\xff\r\n[Global]\r\n\x01\x83\r\n\x02=\x00\r\nA=1\r\n"s,
         {{"Global", "A", "2"}},
         "\x00\xff\r\n[Global]\r\n\x01\x83\r\n\x02=\x00\r\nA=2\r\n"s},
        {"CP932 names: trail byte A is not a",
         "[" + KanaA + "]\r\nK=1\r\n",
         {{KanaDi, "K", "2"}, {KanaA, "K", "3"}},
         "[" + KanaA + "]\r\nK=3\r\n[" + KanaDi + "]\r\nK=2\r\n"},
        {"CP932 values as bytes",
         "[UserInfo]\r\nUserName=x\r\n",
         {{"UserInfo", "UserName", KanjiHyo + KanaSo}, {"UserInfo", "Note", "]" + KanaZe}},
         "[UserInfo]\r\nUserName=" + KanjiHyo + KanaSo + "\r\nNote=]" + KanaZe + "\r\n"},
        {"key of a repeated section goes to the first",
         "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=4\r\n",
         {{"A", "y", "5"}, {" A ", " z ", "6"}},
         "[A]\r\nx=1\r\ny=5\r\nz=6\r\n[B]\r\n[a]\r\ny=4\r\n"},
        {"UTF-8 file with a mark stays UTF-8 with its mark",
         Utf8Mark + "[A]\r\nName=" + Utf8Hyo + "\r\n",
         {{"A", "Other", KanaSo}},
         Utf8Mark + "[A]\r\nName=" + Utf8Hyo + "\r\nOther=" + Utf8So + "\r\n"},
        {"the same key written twice",
         std::nullopt,
         {{"Global", "A", "1"}, {"Global", "A", "2"}},
         "[Global]\r\nA=2\r\n"},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        std::string path = folder.Path("Setting.ini");
        if (c.Before)
            WriteBytes(path, *c.Before);
        TIniFile ini(path);
        for (const TWrite& w : c.Writes)
            ini.WriteString(w.Section, w.Key, w.Value);
        // Called once after all the writes of a row, so After describes their combined result.
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(path), c.After);
        // Every key reads back as the last value written to it.
        TIniFile reread(path);
        // A later write to the same key replaces an earlier one, so the expected value is searched
        // for over the whole list: for A=1 then A=2, both passes expect "2". Section and key are
        // compared exactly here, so a row that writes one key under two spellings, such as "A" and
        // "a", would get a wrong expectation.
        for (const TWrite& w : c.Writes) {
            std::string last;
            for (const TWrite& later : c.Writes)
                if (later.Section == w.Section && later.Key == w.Key)
                    last = later.Value;
            EXPECT_EQ(reread.ReadString(w.Section, w.Key, "def"), last) << w.Key;
        }
    }
}

// POSIX only: a lowered file size limit stands in for a full disk, and modes are POSIX modes.
#ifndef _WIN32
struct TFailCase {
    const char* Name;
    std::string Target; // inside a folder holding "Setting.ini" and "Taken/inner"
    rlim_t SizeLimit;   // 0: none
    // The errno value expected in the thrown std::system_error.
    int Error;
};

TEST(IniFileUpdate, FailedSaveThrowsAndLeavesFilesAsTheyWere) {
    const std::string old = "[Global]\r\nUserID=abc\r\n";
    const std::vector<TFailCase> cases = {
        {"disk full while writing", "Setting.ini", 64, EFBIG},
        {"folder missing", "Missing/Setting.ini", 0, ENOENT},
        {"target is a folder", "Taken", 0, EISDIR},
    };
    for (const TFailCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        // The files are set up before the size limit is applied, so the limit affects the save and
        // not the preparation.
        WriteBytes(folder.Path("Setting.ini"), old);
        std::filesystem::create_directory(folder.Path("Taken"));
        WriteBytes(folder.Path("Taken/inner"), "x");

        TIniFile ini(folder.Path(c.Target));
        // Makes the new content far larger than the 64-byte limit: 22 bytes of old text plus 211
        // for this line give 233. A short value could fit and the save would succeed.
        ini.WriteString("Global", "UserName", std::string(200, 'n'));
        std::optional<TFileSizeLimit> limit;
        if (c.SizeLimit)
            limit.emplace(c.SizeLimit);
        try {
            ini.UpdateFile();
            // Records the failure without leaving the test, so the limit is still lifted and the
            // files are still checked. An exception of another type is not caught here and ends
            // the whole test, including the remaining rows.
            ADD_FAILURE() << "no error reported";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.Error) << e.what();
        }
        // Lifts the limit before the checks and before the next row writes its own files.
        limit.reset();

        EXPECT_EQ(ReadBytes(folder.Path("Setting.ini")), old);
        EXPECT_EQ(ReadBytes(folder.Path("Taken/inner")), "x");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no specified order, so the names are sorted before
        // the comparison. The exact list also shows that a save into "Missing" didn't create that
        // folder.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Setting.ini", "Taken"})) << "temporary left";
    }
}

// Uses 0640 because a save that puts a new file in place of the old one would normally give it a
// mode derived from the umask, commonly 0644.
TEST(IniFileUpdate, ReplacedFileKeepsItsMode) {
    TTempFolder folder;
    std::string path = folder.Path("Setting.ini");
    WriteBytes(path, "[Global]\r\nA=1\r\n");
    ::chmod(path.c_str(), 0640);
    IniFile::WriteString(path, "Global", "A", "2");
    struct stat st;
    // Stops the test on failure, since st would be uninitialised and the mode check below
    // meaningless.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission, set-ID and sticky
    // bits: 0100640 for a regular file becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Shows that the save really took place, as an untouched file would pass the mode check as
    // well.
    EXPECT_EQ(IniFile::ReadString(path, "Global", "A", ""), "2");
}
#endif

} // namespace
