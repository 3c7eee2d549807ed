#pragma once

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
    seNotRestarted = 6  // the update is complete but the tool could not be started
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

// Puts the files of a source folder into a target folder so that a failure half-way leaves the
// target as it was. Apply copies everything into a staging folder inside the target first
// (so a full disk or a link in the source stops it before the target is touched), then moves
// file after file into place, moving each file it replaces into a backup folder beside the
// staging folder. RollBack, also run by a failed Apply and by the destructor when Commit was
// not called, moves the backups back and removes what was added.
class TFileReplacement {
public:
    explicit TFileReplacement(std::string targetFolder);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // False, with the target as it was and error naming the path and the reason, on failure.
    bool Apply(const std::string& sourceFolder, std::string& error);
    // Keeps the new files; the backups are removed.
    void Commit();
    // Puts the old files back. False, with error, when some could not be; the backup folder
    // is then kept.
    bool RollBack(std::string& error);

    // The names of the staging and backup folders inside the target folder.
    static const char* const StagingName;
    static const char* const BackupName;

private:
    struct TStep {
        enum Kind { NewFolder, NewFile, Replaced } Kind;
        std::string Relative;
    };
    void RemoveWorkFolders();

    std::string FTarget;
    std::vector<TStep> FSteps;
    bool FOpen = false; // Apply has changed the target and neither Commit nor RollBack ran
};

// The whole run for the user's temporary folder tempPath (TAutoUpdate::FTempPath); returns
// one of TSelfUpdateExit, and in message what the user is told (empty after a clean run).
int RunSelfUpdate(const QString& tempPath, std::chrono::milliseconds waitLimit, QString& message);
