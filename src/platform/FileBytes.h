#pragma once

#include <string>

// The whole file, or empty when it cannot be read (as the profile functions read it).
std::string ReadFileBytes(const std::string& fileName);
