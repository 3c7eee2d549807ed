#pragma once

// Helpers of the tests of the Windows units.

#include "platform/Paths.h"

#include <string>

// This test program, which also plays the programs the tests start (WinTestMain.cpp).
inline std::string TestProgram() {
    return Paths::ExecutablePath();
}
