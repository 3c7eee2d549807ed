#pragma once

#include <QString>

class TIniFile;

// Base addresses of the maker's servers. Read from the section "Servers" of "Setting.ini",
// which the tool reads but never writes; a key that is missing keeps its build-time default.
//
//   [Servers]
//   Account=http://...        account server ("/action.php" is appended)
//   Update=http://...         update server ("/~zizudor/verup_access7/..." is appended)
//   Download=http://.../      download server (the package's file name is appended)
//   SupportPages=http://...   support-pages server ("/QXupdate.php" is appended)
//   RemoteSupport=http://...  the remote-support connection page, opened as it is
//   PackageKey=RWQ...         the maker's minisign public key (base64 line): when set, every
//                             package must come with a valid NAME.minisig (update/Updater)
//   CAFile=maker-ca.pem       certificate authorities (PEM) trusted for https in place of the
//                             system's store; a relative path names a file in the program's
//                             folder (InetAccess)
struct TServerAddresses {
    TServerAddresses(); // the build-time defaults

    void Read(const TIniFile& ini);

    QString AccountServer;
    QString UpdateServer;
    QString DownloadServer;
    QString SupportPagesServer;
    QString RemoteSupportPage;
    QString PackageKey; // empty: packages are taken unsigned
    QString CAFile;     // as written; empty: the system's store
};
