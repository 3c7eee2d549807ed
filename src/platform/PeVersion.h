#pragma once

#include <string>

// Reads "FileVersion" of the string table "041103A4" (Japanese, code page 932) in the version
// resource of the Windows executable fileName, straight from the file, and returns it as
// UTF-8 text as it stands: it may have fewer or more than four parts, splitting is the
// caller's. False when the file cannot be read, is not a PE file, or lacks the version
// resource, that table or that value; a damaged file never reads outside its bytes.
// On Windows (win/PeVersion.cpp) the system reads it: GetFileVersionInfoW and VerQueryValueW.
bool ReadPeFileVersion(const std::string& fileName, std::string& fileVersion);
