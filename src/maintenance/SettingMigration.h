#pragma once

#include <QString>
#include <QtGlobal>

class TSoftList;

// A file version; the numbers are 0 when the version cannot be read.
struct TVersion {
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 Release = 0;
    quint32 Build = 0;
    QString Text;
};

// "FileVersion" of the string table 041103A4 (Japanese, code page 932) in the version resource
// of the Windows executable fileName: Text is the whole text, its first four "."-separated parts
// are the numbers. All numbers stay 0 when the file, the table or the value is missing, and
// also when the text has fewer than four parts or one of them is no unsigned integer (Text is
// kept then).
TVersion GetFileVersion(const QString& fileName);

// What CheckMigration found of the previous tool.
enum TMigrationCheck {
    mcNoPreviousTool = 0, // registry key, its "PATH" value or "DadozuRuza.exe" missing
    mcTooOld = 1,         // version older than 5.5, or unreadable
    mcFilesMissing = 2,   // "dat/uppath.dat" or "dat/up/updata2.dat" missing or unreadable
    mcPossible = 3,       // UserID, Password and both file paths are set
};

// Takes over the account and update history of the maker's previous update tool
// ("DadozuRuza.exe", version 5): the user ID and password of "dat/uppath.dat" and the highest
// update number per product of "dat/up/updata2.dat". Reads them, never changes them. Lives for
// one start-up check.
class TSettingMigration {
public:
    // Finds the previous tool through the registry key kRegistryKey, value "PATH" (its folder).
    // A folder that is not an absolute path here (a drive letter, a relative path) counts as
    // missing, since it would be taken from the working folder.
    TMigrationCheck CheckMigration();

    // Reads "uppath.dat": lines 1 and 2 are skipped, line 3 is the user ID, line 4 the
    // password; a missing line reads as empty. False, with nothing changed, for an empty name
    // or a file that cannot be read.
    bool ReadUpPath(const QString& fileName);

    // Raises the last update number of every product of the software list to the highest
    // number the previous tool applied to it, stamping the change with the current time; a
    // product already as high or higher is left alone. False when no check found the history
    // file. Throws EInOutError, with the software list unchanged, when it cannot be read.
    bool ImportHistory(TSoftList& softList) const;

    const QString& UpPathFile() const { return FUpPathFile; }
    const QString& Updata2File() const { return FUpdata2File; }
    const QString& UserID() const { return FUserID; }
    const QString& Password() const { return FPassword; }

    static constexpr const char* kRegistryKey = "SOFTWARE\\Quorin\\QXTool\\QXUpdate";

private:
    TMigrationCheck InspectPreviousTool();

    QString FUpPathFile;
    QString FUpdata2File;
    QString FUserID;
    QString FPassword;
};
