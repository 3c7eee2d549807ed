#pragma once

#include "common/ServerAddresses.h"

#include <QString>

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
    // Asks the account server whether UserID and UserPW are valid; sets and returns LoginOK.
    bool CheckAccount();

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
    QString TempPath;
    // Why the last save could not store the password; empty after a complete save.
    QString Message;

    TServerAddresses Servers;
};
