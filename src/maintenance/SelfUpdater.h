#pragma once

#include "platform/FileReplacement.h"

#include <QString>
#include <chrono>
#include <string>
#include <vector>

// The companion program "AutoUpdate": finishes the self-update that the tool handed off
// through "ctrl.dat" (TAutoUpdate) once the tool has closed. It reads and checks the control
// file, waits for the tool's mutex to be released, puts the unpacked files of
// "QXAutoUpdate/Files/" into the tool's folder, records the new update number in the INI
// file, removes the work folder and starts the tool again.

// The exit codes of "AutoUpdate".
enum TSelfUpdateExit {
    seDone = 0,         // files replaced, number recorded, tool started
    seBadControl = 1,   // "ctrl.dat" or "Files/" missing or not valid: nothing changed
    seTempRefused = 2,  // the temporary folder is not the user's private one: nothing changed
    seStillRunning = 3, // the tool did not release its mutex in time: nothing changed
    seNotReplaced = 4,  // a file could not be put in place: the old files are back
    seNotRecorded = 5,  // the INI file could not be written: the old files are back
    seNotRestarted = 6, // the update is complete but the tool could not be started
    seNotNewer = 7      // the update number is not above the installed one: nothing installed
};

// The checked lines of "ctrl.dat", paths as the platform layer takes them and INI names as
// code page 932 bytes.
struct TSelfUpdateControl {
    std::string MutexName;
    std::string AppFolder; // absolute, ending with "/"
    std::string AppExe;    // AppFolder + a plain file name
    std::string IniFile;   // AppFolder + a plain file name
    std::string IniSection;
    std::string IniKey;
    std::string UpdateID; // decimal digits
};

// Reads controlFolder + "ctrl.dat": exactly eight code page 932 lines each ending with CR LF,
// line 1 "MUT_QXSUPPORTTOOL", line 2 an existing absolute folder, line 3 an existing file
// directly inside it, line 4 "ini", line 5 a plain file name inside this program's data folder
// (Paths::ProgramFolder), lines 6 and 7 plain INI names, line 8 a non-negative decimal number.
// Empty when control was filled; otherwise the message for the user.
QString ReadControlFile(const QString& controlFolder, TSelfUpdateControl& control);

// Waits until nobody holds the named mutex, looking every pollInterval. False when it is still
// held after limit.
bool WaitForMutexRelease(const std::string& name, std::chrono::milliseconds limit,
                         std::chrono::milliseconds pollInterval);

// Settles what a self-update cut short (the companion killed during its renames) left in the
// tool's own folder, the folder of the running program: the old version comes back, or the new
// one is finished when all its files were in place (platform/FileReplacement). Run at the
// start of the tool and of the companion; a replacement still running is left alone. False,
// with error, when something was left and could not be settled.
bool RecoverOwnFolder(std::string& error);

// The whole run for the user's temporary folder tempPath (TAutoUpdate::FTempPath); returns
// one of TSelfUpdateExit, and in message what the user is told (empty after a clean run).
int RunSelfUpdate(const QString& tempPath, std::chrono::milliseconds waitLimit, QString& message);
