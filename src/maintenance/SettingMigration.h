#pragma once

#include <QString>

class TSoftList;

// Takes over the account and update history of the maker's previous update tool
// ("DadozuRuza.exe", version 5): the user ID and password of "dat/uppath.dat" and the highest
// update number per product of "dat/up/updata2.dat". Reads them, never changes them. Lives for
// one start-up check.
class TSettingMigration {
public:
    // Reads "uppath.dat": lines 1 and 2 are skipped, line 3 is the user ID, line 4 the
    // password; a missing line reads as empty. False, with nothing changed, for an empty name
    // or a file that cannot be read.
    bool ReadUpPath(const QString& fileName);

    // Raises the last update number of every product of the software list to the highest
    // number the previous tool applied to it, stamping the change with the current time; a
    // product already as high or higher is left alone. False when no check found the history
    // file. Throws EInOutError, with the software list unchanged, when it cannot be read.
    bool ImportHistory(TSoftList& softList) const;

    const QString& UserID() const { return FUserID; }
    const QString& Password() const { return FPassword; }

private:
    QString FUpdata2File;
    QString FUserID;
    QString FPassword;
};
