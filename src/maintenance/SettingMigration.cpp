/*
 * Carries the account and update history of an earlier tool into this one, reading that tool's
 * files only. A check goes from the folder in the registry to the executable's version and on to
 * two data files, stopping at the first obstacle. Just a check that passes stores the two paths,
 * and the history import works from a stored one, so the check has to run first.
 */
#include "maintenance/SettingMigration.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/RegistryPath.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "maintenance/Updata2Data.h"
#include "platform/Paths.h"
#include "platform/PeVersion.h"

#include <QStringList>
#include <array>

namespace {

bool FileExists(const QString& path) {
    return Paths::FileExists(LocalPath(path));
}

// The previous tool's folder with a trailing "/", or empty when the store names none that is
// absolute here.
QString PreviousToolFolder() {
    return WithSlash(ReadRegistryPath(TSettingMigration::kRegistryKey, QStringLiteral("PATH")));
}

} // namespace

TVersion GetFileVersion(const QString& fileName) {
    TVersion version;
    std::string text;
    if (!ReadPeFileVersion(LocalPath(fileName), text))
        return version;
    version.Text = QString::fromStdString(text);
    const QStringList parts = version.Text.split(u'.');
    if (parts.size() < 4)
        return version;
    // The parts are gathered here first, so a bad one leaves all four numbers at 0: "5.50.x.1"
    // stops at the third part with 5 and 50 not handed over.
    std::array<quint32, 4> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) {
        const int number = Convert::StrToIntDef(parts.at(static_cast<qsizetype>(i)), -1);
        if (number < 0)
            return version;
        numbers[i] = static_cast<quint32>(number);
    }
    version.Major = numbers[0];
    version.Minor = numbers[1];
    version.Release = numbers[2];
    version.Build = numbers[3];
    return version;
}

TMigrationCheck TSettingMigration::CheckMigration() {
    return InspectPreviousTool();
}

TMigrationCheck TSettingMigration::InspectPreviousTool() {
    const QString folder = PreviousToolFolder();
    if (folder.isEmpty() || !FileExists(folder + "DadozuRuza.exe"))
        return mcNoPreviousTool;
    // Major and minor are compared separately: 5.50 passes, 6.0 does not.
    const TVersion version = GetFileVersion(folder + "DadozuRuza.exe");
    if (version.Major < 5 || version.Minor < 5)
        return mcTooOld;
    const QString upPathFile = folder + "dat/uppath.dat";
    const QString updata2File = folder + "dat/up/updata2.dat";
    // ReadUpPath stands last because it sets the user ID and password; both files are known to
    // exist by then.
    if (!FileExists(upPathFile) || !FileExists(updata2File) || !ReadUpPath(upPathFile))
        return mcFilesMissing;
    FUpPathFile = upPathFile;
    FUpdata2File = updata2File;
    return mcPossible;
}

bool TSettingMigration::ReadUpPath(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    try {
        ToTextFile file(fileName, tmRead);
        file.ReadLine();
        file.ReadLine();
        // Both lines are read before either member is set, so an error on the second cannot pair a
        // new user ID with an old password.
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
    // The whole file is read before the loop touches softList, so a read error leaves no product
    // half updated.
    summaries.ReadFile(FUpdata2File);
    for (int i = 0; i < summaries.Count(); ++i) {
        const TuUpdata2datClass& summary = *summaries.Items(i);
        const int index = softList.IndexOfID(summary.SoftID());
        if (index < 0)
            continue;
        TSoftElement& element = *softList.Items(index);
        // With 12 in the list, a summary of 15 raises it and stamps the time; a summary of 12
        // changes neither.
        if (element.FLastHistoryNo < summary.HistoryNo()) {
            element.FLastHistoryNo = summary.HistoryNo();
            element.FLastHistoryDate = DateTime::Now();
        }
    }
    return true;
}
