#include "WinTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

// The programs the tests start: this program again, with a first argument naming the part
// (or, without arguments, the variable QX_TEST_DETACHED_REPORT; see main).
//   --qx-child <exit code> <report file> <args...>: writes the working folder and each argument,
//     one a line, to the report file and ends with the exit code.
//   --qx-hold-mutex <name> <milliseconds>: holds the named mutex that long.
int RunChild(int argc, wchar_t** argv) {
    const std::wstring part = argv[1];
    if (part == L"--qx-child" && argc >= 4) {
        std::ofstream report(std::filesystem::path(argv[3]), std::ios::binary);
        wchar_t folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        report << Utf8(folder) << "\n";
        for (int i = 4; i < argc; ++i)
            report << Utf8(argv[i]) << "\n";
        return std::stoi(argv[2]);
    }
    if (part == L"--qx-hold-mutex" && argc == 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(mutex);
        return 0;
    }
    return 99;
}

} // namespace

int main(int argc, char** argv) {
    // Started detached, without arguments: writes its working folder to the report file.
    if (const wchar_t* report = _wgetenv(L"QX_TEST_DETACHED_REPORT")) {
        wchar_t folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        std::ofstream(std::filesystem::path(report), std::ios::binary) << Utf8(folder) << "\n";
        return 0;
    }
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wideCount >= 2 && std::wstring(wide[1]).starts_with(L"--qx-"))
        return RunChild(wideCount, wide);
    LocalFree(wide);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
