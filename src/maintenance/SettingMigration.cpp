#include "maintenance/SettingMigration.h"

#include "common/TextFile.h"

bool TSettingMigration::ReadUpPath(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    try {
        ToTextFile file(fileName, tmRead);
        file.ReadLine();
        file.ReadLine();
        const QString userID = file.ReadLine();
        const QString password = file.ReadLine();
        FUserID = userID;
        FPassword = password;
        return true;
    } catch (const EInOutError&) {
        return false;
    }
}
