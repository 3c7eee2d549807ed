#pragma once

#include <QString>

class TIniFile;

// Base addresses of the maker's servers. Read from the section "Servers" of "Setting.ini",
// which the tool reads but never writes; a key that is missing or blank keeps its build-time
// default. Values are taken whole, as the profile functions take them: a comment belongs on a
// line of its own, never after a value.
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
    // Empty: packages are taken unsigned. No setting turns a compiled-in key off: a build with
    // a key takes signed packages only.
    QString PackageKey;
    QString CAFile; // as written; empty: the system's store
};
