#pragma once

#include "common/RequestProxy.h"
#include "common/ServerAddresses.h"

#include <QString>

// What the last account check learnt. A request that could not be made says nothing about the
// account, so it leaves LoginOK as it was.
enum TAccountCheck {
    acNotAsked,    // no check in this run yet
    acAccepted,    // the server accepted UserID and UserPW
    acRefused,     // the server refused them (any answer but "YES"), or one of them is empty
    acUnreachable, // the request failed; AccountMessage says why
};

// The user's settings for one run, read from and written to "Setting.ini" in the program's
// folder, plus two values that are never stored: the result of the last account check and the
// user's temporary folder. The server addresses are read with the settings but never written.
class TUTSetting {
public:
    TUTSetting(); // initial values and the temporary folder; reads no file
    virtual ~TUTSetting() = default;

    void InitTempPath();
    // Reads "Setting.ini"; returns whether it existed (a missing file changes nothing).
    bool LoadFromFile();
    // Writes all eleven keys; everything else in the file is kept. False, with Message set,
    // when the password could not be protected (its key file is damaged or unreadable): the
    // other keys are written and the stored password stays as the file held it. Throws
    // std::system_error when the file cannot be written.
    bool SaveToFile();
    // Asks the account server whether UserID and UserPW are valid and records the answer in
    // AccountCheck. True only when the server accepted them now. An answer sets LoginOK; a
    // request that failed (acUnreachable) keeps it and leaves the connection text in
    // AccountMessage.
    bool CheckAccount();
    // Another request that carries the account was answered as accepted (the update list, the
    // software list): the same verdict as an accepting account check.
    void LoginAccepted();
    // No server has judged the account in this run, or the last check could not ask: asking
    // again may change LoginOK.
    bool AccountUnknown() const {
        return AccountCheck == acNotAsked || AccountCheck == acUnreachable;
    }

    static QString FileName(); // the program's folder + "Setting.ini"

    int UpdateID = 0;
    QString UserID;
    QString UserPW;
    bool Executed = false;
    int Width = 900;
    int Height = 640;
    bool FirstBoot = true;
    int UpdateLevel = 0;
    QString MailAddress;
    QString UserName;
    int ThreadNUM = 3;
    bool LoginOK = false;
    TAccountCheck AccountCheck = acNotAsked;
    QString AccountMessage; // why the last check could not ask; empty otherwise
    QString TempPath;
    // Why the last save could not store the password; empty after a complete save.
    QString Message;

    TServerAddresses Servers;
    // Section [Proxy]; loading it makes it the proxy of every request (SetRequestProxy).
    TRequestProxy Proxy;
};
