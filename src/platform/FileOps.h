#pragma once

#include <string>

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
