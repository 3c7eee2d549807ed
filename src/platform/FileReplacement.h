#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Puts the files of a source folder into a target folder all or nothing, for the update
// worker's packages and the companion's self-update alike.
//
// Every file that replaces one is first copied beside it (same folder, name + NewSuffix), its
// writing to the disk started while the next are copied, then swapped with the file it
// replaces in one step (renameat2 RENAME_EXCHANGE), so a file of the target is at every moment
// wholly old or wholly new; the old file stays under name + NewSuffix until Commit. Where the
// exchange is not available the old file is kept as a hard link (or a copy) under name +
// OldSuffix and the new one renamed over it. A new folder is made whole under its name +
// NewSuffix and renamed into place; a new file in a folder that is there is written without a
// name and named once whole (else staged as well). A journal in the target folder
// (JournalName) lists every folder made, file added and file replaced (with the replaced file's
// inode number, by which recovery finds it) before anything is changed, and says once every
// file is in place ("complete"). The target folder is
// locked (flock) from Apply until Commit or RollBack, so that only one process works on it.
//
// A process that dies part way leaves the journal behind; the next Apply into that folder, or
// RecoverReplacement, finds it and undoes the replacement (the old files come back, what was
// added goes), or, when the journal says complete, finishes it (the old files are dropped).
//
// Every path below the target is opened without following a link at any of its parts, and
// recovery acts only on a journal that is a plain file of this process's user, and puts back
// only old files of this user or of the folder's owner: a folder that other users may write
// can hold what they planted. A journal refused is left as it is, so that every later
// replacement of the folder stops there until someone has looked at it.

// What a replacement tells besides its error.
struct TReplacementReport {
    // The journal of an earlier replacement that recovery refused, and why.
    std::string RefusedJournal;
    std::string RefusalReason;
    // Set when users other than the owner may write in the target folder without the sticky
    // bit: such a folder is applied to all the same, and this says what they could do.
    std::string Hazard;
};

class TFileReplacement {
public:
    explicit TFileReplacement(std::string targetFolder);
    ~TFileReplacement(); // rolls back when Apply succeeded and neither Commit nor RollBack ran
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Leftovers of an earlier replacement are recovered first. False, with the target as it
    // was and error naming the path and the reason, on failure: links and special files in
    // the source, a folder, link or special file where a file goes (or the reverse), a target
    // file without write permission, a full disk. Only plain files and folders are copied.
    bool Apply(const std::string& sourceFolder, std::string& error);
    // What the latest Apply found besides its error.
    const TReplacementReport& Report() const { return FReport; }
    // Keeps the new files; the old ones and the journal are removed.
    void Commit();
    // Puts the old files back and removes what was added. False, with error, when some step
    // failed; the journal then stays, so that a later recovery tries again.
    bool RollBack(std::string& error);

    static const char* const JournalName;
    static const char* const NewSuffix;
    static const char* const OldSuffix;

    struct TEntry {
        // Replaced: the old file kept under OldSuffix (journals of earlier versions). Swapped:
        // the old file known by its inode number, wherever the swap left it.
        enum TKind : char { Folder = 'D', Added = 'N', Replaced = 'R', Swapped = 'S' } Kind;
        std::string Relative;
        ino_t Old = 0; // Swapped: the replaced file's inode number
    };

private:
    bool Fail(const std::string& path, int errorNumber, std::string& error);
    bool WriteJournal(std::string& error);
    bool SetJournalState(const char* state, std::string& error);
    void Unlock();

    std::string FTarget; // without a trailing "/"
    std::vector<TEntry> FEntries;
    int FLock = -1;     // the target folder, opened and locked while the replacement runs
    uid_t FOwner = 0;   // the target folder's owner
    TReplacementReport FReport;
    bool FOpen = false; // the target may hold changes that neither Commit nor RollBack settled
    bool FComplete = false;
};

// Settles what a replacement into targetFolder left when its process died: undone, or finished
// when its journal says every file was in place. True when nothing is left (or nothing was);
// false with error when the folder is locked by a running replacement, its journal is refused
// (named in report when given) or a step failed.
bool RecoverReplacement(const std::string& targetFolder, std::string& error,
                        TReplacementReport* report = nullptr);

// Apply and Commit in one: the update worker's copy of a package into the product folder.
bool ReplaceFolderContents(const std::string& sourceFolder, const std::string& targetFolder,
                           std::string& error, TReplacementReport* report = nullptr);
