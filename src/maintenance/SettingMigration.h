#pragma once

#include <QString>

// Takes over the account of the maker's previous update tool ("DadozuRuza.exe", version 5):
// its user ID and password from "dat/uppath.dat". Lives for one start-up check.
class TSettingMigration {
public:
    // Reads "uppath.dat": lines 1 and 2 are skipped, line 3 is the user ID, line 4 the
    // password; a missing line reads as empty. False, with nothing changed, for an empty name
    // or a file that cannot be read.
    bool ReadUpPath(const QString& fileName);

    const QString& UserID() const { return FUserID; }
    const QString& Password() const { return FPassword; }

private:
    QString FUserID;
    QString FPassword;
};
