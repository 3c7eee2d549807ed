#include "maintenance/SettingMigration.h"

#include "common/DateTime.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "maintenance/Updata2Data.h"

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

bool TSettingMigration::ImportHistory(TSoftList& softList) const {
    if (FUpdata2File.isEmpty())
        return false;
    TuUpdata2datClassList summaries;
    summaries.ReadFile(FUpdata2File);
    for (int i = 0; i < summaries.Count(); ++i) {
        const TuUpdata2datClass& summary = *summaries.Items(i);
        const int index = softList.IndexOfID(summary.SoftID());
        if (index < 0)
            continue;
        TSoftElement& element = *softList.Items(index);
        if (element.FLastHistoryNo < summary.HistoryNo()) {
            element.FLastHistoryNo = summary.HistoryNo();
            element.FLastHistoryDate = DateTime::Now();
        }
    }
    return true;
}
