#pragma once

#include <string>
#include <vector>

// INI files with the behaviour of the Windows profile functions, on code page 932 bytes.
//
// Reading: a "[name]" line opens a section; a line "key=value" inside a section is an entry,
// split at its first "="; section and key names (in the file and as asked for) are trimmed of
// blanks and compare without regard to the case of ASCII letters (double-byte characters
// compare byte for byte). Only the first section of a name counts: a later section of the same
// name is neither read nor written. A value is trimmed of blanks, and a pair of matching double
// or single quotes around it is removed. Every other line (comments, junk, lines before the
// first section) is ignored on reading and kept as it stands on writing. Lines end with CR LF,
// LF or a CR alone. A file that starts with a UTF-8 byte order mark is read as UTF-8 (its
// text handed out in code page 932, a character that has none there as "?") and written back
// as UTF-8 with the mark, so an editor's "UTF-8 with BOM" keeps its encoding. (tests/winapi
// compares all this with the profile functions themselves.)
//
// Writing: an existing entry gets its new value in its own line; a new key goes after the last
// entry of its section; a new section goes to the end of the file. Lines are written with
// CR LF. The file is replaced as a whole (ReplaceFileAtomically),
// so a failed or interrupted save leaves the previous file as it was.
//
// Errors: reading never fails (a missing or unreadable file reads as empty); a failed save
// throws std::system_error carrying the errno and the file's path.

class TIniFile {
public:
    // Loads the file now; later changes to the file on disk are not seen. For a batch of
    // writes, create the object right before them, write, then call UpdateFile once.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    bool SectionExists(const std::string& section) const;
    // Every section name in file order, as written (trimmed).
    std::vector<std::string> ReadSections() const;

    // Changes the text in memory only; UpdateFile writes it.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Replaces the file atomically with the text in memory. Throws std::system_error.
    void UpdateFile() const;

private:
    std::string FFileName;
    std::vector<std::string> FLines; // without line ends, code page 932
    bool FUtf8 = false;              // the file is UTF-8 with a byte order mark
};

namespace IniFile {

// The one-call forms of the profile functions. WriteString rewrites the whole file; for several
// keys use one TIniFile.
std::string ReadString(const std::string& fileName, const std::string& section,
                       const std::string& key, const std::string& defaultValue);
void WriteString(const std::string& fileName, const std::string& section, const std::string& key,
                 const std::string& value);

// Case-insensitive comparison of names: ASCII letters fold, the trail byte of a double-byte
// code page 932 character never does.
bool SameName(const std::string& a, const std::string& b);

} // namespace IniFile
