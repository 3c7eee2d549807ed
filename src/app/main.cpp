#include "settings/UTSetting.h"

#include <QCoreApplication>
#include <QTextStream>

// Until the main window exists, the program loads the settings beside it, checks the stored
// account against the account server and reports the result and the server addresses.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    TUTSetting setting;
    if (!setting.LoadFromFile())
        out << "Setting.ini がありません: " << TUTSetting::FileName() << Qt::endl;
    out << "アカウントサーバー:     " << setting.Servers.AccountServer << Qt::endl
        << "アップデートサーバー:   " << setting.Servers.UpdateServer << Qt::endl
        << "ダウンロードサーバー:   " << setting.Servers.DownloadServer << Qt::endl
        << "サポートページサーバー: " << setting.Servers.SupportPagesServer << Qt::endl
        << "リモートサポート:       " << setting.Servers.RemoteSupportPage << Qt::endl;
    const bool ok = setting.CheckAccount();
    out << "ユーザーID " << setting.UserID << ": "
        << (ok ? "正しく認証されました" : "IDまたはPASSが違うようです。ご確認ください") << Qt::endl;
    return ok ? 0 : 1;
}
