#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>

class TUTSetting;
class TSoftList;
struct TSoftListProgress;
class TFileList;
class TUpdaterList;
class TRequestUrl;

// The update manager: the one object that holds the tool's local state. Creating it loads
// "Setting.ini" and "SoftList.dat" from the program's folder, and replays on the software list
// the history lines recorded after its products' last dates (a run that died before the list
// was saved; the list is then saved at once; RefreshSoftList does the same for the products its
// merge adds); destroying it saves both, so no other part of the tool opens these files (the
// update workers save the list after each recorded package). The windows call the operations
// below on it; all of them run on the main thread.
class TUpdate {
public:
    TUpdate();
    // Aborts an update run in progress and waits, with the main thread's events running, until
    // its workers have ended (at most the scheduler's ShutdownWait; a worker still running then
    // is abandoned and named on stderr); then saves "Setting.ini", then "SoftList.dat" (with the
    // numbers the run raised), then frees the lists. A failed settings save does not stop the
    // rest: it is handed to OnSaveError (see there).
    ~TUpdate();
    TUpdate(const TUpdate&) = delete;
    TUpdate& operator=(const TUpdate&) = delete;

    // Asks the update server for the pending updates of every found product that the user has
    // not excluded, and replaces FileList with the entries of the reply. False with Message set
    // when the server cannot be reached, answers with an error status (anything but 2xx) or an
    // empty body (list unchanged), or refuses the account (the list is refilled from the reply
    // all the same). A reply that accepts the account counts as an accepted login
    // (TUTSetting::LoginAccepted). A conversion error in an entry line throws EConvertError
    // naming the line, with the entries before it in FileList.
    bool GetFileList();
    // How GetFileList waits for the server: when set, the request is handed to it (the main
    // window runs it on a thread of its own while its events are served); otherwise it runs
    // on the calling thread.
    std::function<void(const std::function<void()>& request)> RunListRequest;
    // Asks for the pending updates of one product after update number lastID (the tool's own
    // product at start-up). True when FileList then holds at least one entry. False with
    // Message set when the server cannot be reached, answers with an error status or an empty
    // body, or refuses the account (list unchanged). A conversion error throws as GetFileList's.
    bool CheckNewVersion(int softID, int lastID);
    // The address GetFileList requests: the update server's list with "mode", "abc", "def" and
    // one key "a_[n]" = "id-last number-last date" per product it asks for, n counting from 0.
    QString FileListAddress() const;

    // Refreshes the software list: fetches the catalogue from the update server, merges it
    // (replaying the history on the products it adds) and runs the detection over every
    // product, telling progress as it goes. The list's message goes to Message either way, and
    // an accepting reply counts as an accepted login. False when the catalogue could not be
    // fetched (nothing is detected then).
    bool RefreshSoftList(const TSoftListProgress& progress);

    // Starts an update run over the pending entries of FileList. False with Message set, and
    // nothing started, when the configured package key is broken or while one of the maker's
    // products runs. Otherwise FileList is sorted
    // into apply order, last first (the order a run is shown in), sorted() is called (it
    // shows the list before any worker exists) and the workers are built and started. Who
    // shows the run sets the scheduler's OnStateChange and OnUserMessage beforehand.
    bool StartUpdateRun(const std::function<void()>& sorted = {});

    // The tool's own update fetches one package at a time: while the returned guard lives,
    // ThreadNUM is 1; the guard puts the user's value back however its scope is left.
    class TSingleThreadGuard {
    public:
        explicit TSingleThreadGuard(TUTSetting& setting);
        ~TSingleThreadGuard();
        TSingleThreadGuard(const TSingleThreadGuard&) = delete;
        TSingleThreadGuard& operator=(const TSingleThreadGuard&) = delete;

    private:
        TUTSetting& FSetting;
        const int FThreads;
    };
    [[nodiscard]] TSingleThreadGuard PrepareSelfUpdate();
    // The companion self-updater "AutoUpdate" in the program's folder.
    static QString CompanionPath();
    // Starts the companion on its own, to outlive the tool; false when it is not there as a
    // file or does not start.
    static bool StartCompanion();

    // Writes "Setting.ini" now (the options dialog's save, the destructor). False when the file
    // could not be written, or was written without the password; the error text went to
    // OnSaveError.
    bool SaveSetting();

    // Declaration order is the order of construction; destruction runs the other way, which
    // frees the update scheduler first and the settings last.
    const std::unique_ptr<TUTSetting> Setting;
    const std::unique_ptr<TSoftList> SoftList;
    const std::unique_ptr<TFileList> FileList; // the update list of the last request
    // The update scheduler, on FileList, SoftList and Setting; its OnComplete goes to
    // DoUpdateFinished.
    const std::unique_ptr<TUpdaterList> UpdaterList;

    // True from the start of an update run until its last worker has ended (also after an
    // abort, until the aborted workers are gone).
    bool IsUpdating() const;
    // Stops the run in progress; it completes when its workers have ended.
    void AbortUpdate();
    // The scheduler's OnComplete: passes the end of the run on to OnUpdateFinished.
    void DoUpdateFinished();
    std::function<void(TUpdate* sender)> OnUpdateFinished;

    // Text for the user after a failed server request; empty after a successful one.
    QString Message;

    // Called by SaveSetting when "Setting.ini" could not be written, or was written without
    // the password (TUTSetting::SaveToFile), with the error text; in the destructor, the
    // software list is saved and everything is freed all the same. Must not throw.
    std::function<void(const QString& error)> OnSaveError;

private:
    const QString FProgramFolder; // where "SoftList.dat" is read and written

    // The history lines the software list never saw, replayed on it (TUpdateHistory).
    void ReplayHistory();
    TRequestUrl FileListRequest() const;
    // The decoded reply whole, not empty and with a 2xx status; callers cut it into line views.
    bool FetchReply(const QString& address, QString& text,
                    const std::function<void(const std::function<void()>&)>& run = {});
};
