#pragma once

#include "common/UserMessage.h"

#include <QString>

class TUpdaterList;

// The hand-off to the separate self-updater "AutoUpdate.exe": the tool's own packages are
// unpacked into temporary folder + "QXAutoUpdate/Files/", and "ctrl.dat" beside that folder
// tells the self-updater which process to wait for, where the tool lives and which update
// number it must record once the new files are in place.
class TAutoUpdate {
public:
    TAutoUpdate(); // FTempPath = GetTempFolder()

    // The user's temporary folder, ending with "/".
    static QString GetTempFolder();
    // Writes the eight lines of "ctrl.dat" (code page 932, CR LF) as a new file, replacing
    // what stood there without following it. False, after telling the user (OnUserMessage), when
    // the folder cannot be created or the temporary folder is refused (common/TempFolder). Throws
    // EInOutError when the file cannot be written; nothing of it stays then.
    bool WriteControlFile();
    // Makes the control folder anew, with nothing from an earlier run in it. False, after
    // telling the user as WriteControlFile does, when it cannot.
    bool ClearControlFolder();
    // The folder "ctrl.dat" is written to: FTempPath + "QXAutoUpdate/".
    QString ControlFolder() const;
    // Removes "ctrl.dat" after a run that failed (a package refused, its signature among the
    // reasons): without it the self-updater installs nothing of what the run left in "Files/".
    void DiscardControlFile() const;

    // The run part of the self-update dialog: one worker in self-update mode per pending
    // entry of the scheduler's update list, the control folder cleared, the run started, and
    // "ctrl.dat" written with the highest of their update numbers. False when the package key
    // is broken or there is no pending entry (nothing starts), or when the control folder could
    // not be cleared or "ctrl.dat" not be written (the run goes on). The caller has set the
    // scheduler's events beforehand; onUserMessage hears why the key or the control folder
    // could not be used.
    static bool StartUpdate(TUpdaterList& updaterList, const TUserMessageEvent& onUserMessage);

    QString FTempPath;
    QString FMutexName;
    QString FAppFolder;
    QString FAppExe;
    QString FIDStoreKind;
    QString FIniFile;
    QString FIniSection;
    QString FIniKey;
    QString FUpdateID;

    // Why the control folder cannot be used, caption "フォルダが作成できません"; raised before
    // WriteControlFile or ClearControlFolder returns false.
    TUserMessageEvent OnUserMessage;

private:
    void ReportControlFolder(const QString& refusal) const;
};
