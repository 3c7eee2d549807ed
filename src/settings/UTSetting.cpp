#include "settings/UTSetting.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/FilePath.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/RequestUrl.h"
#include "platform/DataProtection.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <exception>

namespace {

const std::string kGlobal = "Global";
const std::string kUserInfo = "UserInfo";

class SettingReader {
public:
    explicit SettingReader(const TIniFile& ini) : ini(ini) {}

    QString Text(const std::string& section, const std::string& key) const {
        return Cp932::Decode(
            QByteArray::fromStdString(ini.ReadString(section, key, std::string())));
    }
    // A missing key or one that is not a number gives the default.
    int Integer(const std::string& key, int fallback) const {
        const std::string value = ini.ReadString(kGlobal, key, std::string());
        return value.empty() ? fallback
                             : Convert::StrToIntDef(QString::fromLatin1(value), fallback);
    }
    bool Boolean(const std::string& key, bool fallback) const {
        return Integer(key, fallback ? 1 : 0) != 0;
    }

private:
    const TIniFile& ini;
};

class SettingWriter {
public:
    explicit SettingWriter(TIniFile& ini) : ini(ini) {}

    void Text(const std::string& section, const std::string& key, const QString& value) {
        ini.WriteString(section, key, Cp932::Encode(value).toStdString());
    }
    void Integer(const std::string& key, int value) {
        ini.WriteString(kGlobal, key, std::to_string(value));
    }
    void Boolean(const std::string& key, bool value) { Integer(key, value ? 1 : 0); }

private:
    TIniFile& ini;
};

// A stored password that is not a protected value is taken as the plain password, so files
// written by hand or by older versions keep working; the next save protects it.
QString ReadPassword(const TIniFile& ini) {
    const std::string stored = ini.ReadString(kGlobal, "UserPW", std::string());
    std::string plain;
    if (DataProtection::UnprotectText(stored, plain))
        return QString::fromStdString(plain);
    return Cp932::Decode(QByteArray::fromStdString(stored));
}

std::string StoredPassword(const QString& password) {
    if (password.isEmpty())
        return std::string();
    return DataProtection::ProtectText(password.toStdString());
}

// A key file that cannot be read is never replaced by a new key: the stored password would
// become unreadable without a word. The file's value stays as it is, whether or not the
// password changed, and the user is told.
QString WritePassword(TIniFile& ini, const QString& password) {
    try {
        ini.WriteString(kGlobal, "UserPW", StoredPassword(password));
        return QString();
    } catch (const std::exception&) {
        ini.WriteString(kGlobal, "UserPW", ini.ReadString(kGlobal, "UserPW", std::string()));
        return QStringLiteral("パスワードを保護する鍵ファイル%1が壊れているか読めないため、"
                              "パスワードを保存できませんでした。\r\n"
                              "Setting.ini のパスワードは前の値のままです。")
            .arg(FromLocalPath(DataProtection::KeyFilePath()));
    }
}

} // namespace

TUTSetting::TUTSetting() {
    InitTempPath();
}

void TUTSetting::InitTempPath() {
    TempPath = FromLocalPath(Paths::TempFolder());
}

QString TUTSetting::FileName() {
    return FromLocalPath(Paths::ProgramFolder()) + QStringLiteral("Setting.ini");
}

bool TUTSetting::LoadFromFile() {
    const std::string path = LocalPath(FileName());
    if (!Paths::FileExists(path))
        return false;
    const TIniFile ini(path);
    const SettingReader read(ini);
    UpdateID = read.Integer("UpdateID", 0);
    UserID = read.Text(kGlobal, "UserID");
    UserPW = ReadPassword(ini);
    Executed = read.Boolean("Executed", false);
    Height = read.Integer("Height", 640);
    Width = read.Integer("Width", 900);
    FirstBoot = read.Boolean("FirstBoot", true);
    UpdateLevel = read.Integer("UpdateLevel", -1);
    if (UpdateLevel < 0 || UpdateLevel > 9)
        UpdateLevel = 0;
    ThreadNUM = read.Integer("ThreadNUM", 4);
    if (ThreadNUM < 1)
        ThreadNUM = 1;
    MailAddress = read.Text(kUserInfo, "MailAddress");
    UserName = read.Text(kUserInfo, "UserName");
    Servers.Read(ini);
    SetRequestCaFile(Servers.CAFile.isEmpty()
                         ? QString()
                         : QDir(FromLocalPath(Paths::ProgramFolder())).filePath(Servers.CAFile));
    Proxy.Read(ini);
    SetRequestProxy(Proxy);
    return true;
}

bool TUTSetting::SaveToFile() {
    TIniFile ini(LocalPath(FileName()));
    SettingWriter write(ini);
    write.Integer("UpdateID", UpdateID);
    write.Text(kGlobal, "UserID", UserID);
    Message = WritePassword(ini, UserPW);
    write.Boolean("Executed", Executed);
    write.Integer("Width", Width);
    write.Integer("Height", Height);
    write.Boolean("FirstBoot", FirstBoot);
    write.Integer("UpdateLevel", UpdateLevel);
    write.Integer("ThreadNUM", ThreadNUM);
    write.Text(kUserInfo, "MailAddress", MailAddress);
    write.Text(kUserInfo, "UserName", UserName);
    // A password written by hand in the clear goes back protected; the key file's fault, if
    // any, is the one the account password above reports.
    Proxy.WritePassword(ini);
    ini.UpdateFile();
    return Message.isEmpty();
}

bool TUTSetting::CheckAccount() {
    AccountMessage.clear();
    if (UserID.isEmpty() || UserPW.isEmpty()) {
        LoginOK = false;
        AccountCheck = acRefused;
        return false;
    }
    TRequestUrl url(Servers.AccountServer + QStringLiteral("/action.php"));
    url.Add("action", "plugin").Add("name", "QXCADUser").Add("mode", "checkdate");
    url.Add("uid", UserID).Add("upw", UserPW);
    QStringList lines;
    TInetAccess inet;
    if (!inet.FetchLines(url.Text(), lines)) {
        // Not an answer: the verdict of the last answer stands until the server is back.
        AccountCheck = acUnreachable;
        AccountMessage = inet.FailureMessage(QStringLiteral(
            "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。"));
        return false;
    }
    // An answer of any kind judges the account; only a first field "YES" accepts it.
    const QStringList fields =
        lines.isEmpty() ? QStringList() : RecordLine::SplitCommaText(lines.first());
    LoginOK = !fields.isEmpty() && fields.first() == QLatin1String("YES");
    AccountCheck = LoginOK ? acAccepted : acRefused;
    return LoginOK;
}

void TUTSetting::LoginAccepted() {
    LoginOK = true;
    AccountCheck = acAccepted;
    AccountMessage.clear();
}
