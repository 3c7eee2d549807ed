#pragma once

#include <string>

// On Windows (win/FileOps.cpp) names are UTF-8, and a link is any reparse point (symbolic link or
// junction). Owner and permissions are not checked there: the tool's folders lie in the user's
// profile and inherit its permissions, which only the user (and the system) may pass.

// Copies everything inside sourceFolder (files and folders, recursively) into destFolder,
// creating missing folders and overwriting existing files; what destFolder holds besides is
// kept. Only plain files and folders are copied: a symbolic link or special file in the
// source fails the copy, so that nothing written later can be led outside destFolder.
// On failure error names the path and the reason; files copied before it stay.
bool CopyFolderContents(const std::string& sourceFolder, const std::string& destFolder,
                        std::string& error);

// Deletes folder with all its content; links inside are removed, not followed. A folder
// that does not exist counts as deleted. On failure error names the path and the reason.
bool DeleteFolder(const std::string& folder, std::string& error);

// What stands at a folder's name once MakePrivateFolder or MakeOwnFolder has run.
enum class TFolderState {
    Ready,
    NotCreated,  // it could not be made, or something that is neither a folder nor a link
                 // (a file, a pipe) stands at its name: it is never used, so only the folder
                 // is missing
    Link,        // a symbolic link, wherever it points
    OtherOwner,  // a folder of another user
    OpenToOthers // a folder that group or others may enter
};

// Makes the folder with mode 0700 when nothing stands at its name, its missing parents too
// (each with mode 0700, the user's own like everything the tool makes), then looks at what
// stands there without following a link: Ready only for a folder of the effective user that
// group and others have no access to. Parents that exist are taken as they are.
TFolderState MakePrivateFolder(const std::string& folder);
// The same for a folder inside a private one, whose own mode does not matter (its parent must
// exist): Ready for a folder of the effective user, never for a link.
TFolderState MakeOwnFolder(const std::string& folder);

// Makes folder anew (mode 0700; its parent must exist): whatever stands at its name first,
// a stale folder with its content, a file or a link, is removed, links not followed, so that
// nothing found there is reused. On failure error names the path and the reason.
bool MakeFreshFolder(const std::string& folder, std::string& error);

// Creates path as a new empty file of mode 0600 and opens it for writing. A file or link that
// stood at that name is removed first, never followed, and the open itself neither follows a
// link nor takes a file that appeared meanwhile. Returns the descriptor, or -1 with errno set.
int CreateFreshFile(const std::string& path);
