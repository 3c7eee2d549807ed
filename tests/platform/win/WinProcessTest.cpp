// Windows only: CreateProcessW, its command line and exit codes.
#include "platform/Process.h"

#include "PlatformTestSupport.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <windows.h>

namespace {

// getline drops each line end and adds no extra line after the last one, but keeps empty lines in
// between. That is how an empty argument shows up in the report.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(WinSpawnAndWait, ArgumentsWorkingFolderAndExitCodeAsGiven) {
    TTempFolder folder;
    // Windows hands a program one command line, which it splits itself. Spaces, tabs, empty
    // arguments, quotes and backslashes before a quote are the cases where wrong quoting would
    // split, join or change arguments.
    const std::vector<std::string> args = {"plain",      "two words",    "",
                                           "say \"hi\"", "C:\\path\\",   "trail\\\\",
                                           "\\\"",       "表示\\ソフト", "tab\there"};
    struct Case {
        const char* Code;
        int Expected;
    };
    // Windows exit codes are unsigned 32-bit numbers, so -1 travels as 4294967295 and must come
    // back as -1, distinct from 255.
    for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"255", 255}, Case{"-1", -1}}) {
        SCOPED_TRACE(c.Code);
        const std::string report = folder.Path("report.txt");
        std::vector<std::string> all = {"--qx-child", c.Code, report};
        all.insert(all.end(), args.begin(), args.end());
        // No case expects this number, so a code that was never stored is noticed.
        int exitCode = 12345;
        ASSERT_TRUE(SpawnAndWait(TestProgram(), all, folder.Path(), {}, exitCode));
        EXPECT_EQ(exitCode, c.Expected);
        // The child reports its working folder on the first line and then one argument per line,
        // without the three that direct it.
        std::vector<std::string> expected = {folder.Path()};
        expected.insert(expected.end(), args.begin(), args.end());
        std::vector<std::string> got = Lines(ReadBytes(report));
        // The system writes the working folder with "\".
        if (!got.empty())
            for (char& ch : got[0])
                if (ch == '\\')
                    ch = '/';
        EXPECT_EQ(got, expected);
    }
}

TEST(WinSpawnAndWait, WhatCannotStartReturnsAtOnce) {
    TTempFolder folder;
    WriteBytes(folder.Path("not-a-program.exe"), "MZ but nothing more");
    int exitCode = 12345;
    EXPECT_FALSE(SpawnAndWait(folder.Path("missing.exe"), {}, folder.Path(), {}, exitCode));
    EXPECT_FALSE(SpawnAndWait(folder.Path("not-a-program.exe"), {}, folder.Path(), {}, exitCode));
    EXPECT_FALSE(SpawnAndWait(folder.Path(), {}, folder.Path(), {}, exitCode)) << "a folder";
    EXPECT_FALSE(SpawnAndWait(TestProgram(), {}, folder.Path("missing"), {}, exitCode))
        << "missing working folder";
    // None of the failed starts may touch the exit code.
    EXPECT_EQ(exitCode, 12345);
    EXPECT_FALSE(StartDetached(folder.Path("missing.exe"), folder.Path()));
}

TEST(WinSpawnAndWait, GivenUpWaitReturnsAndTheProgramFinishes) {
    TTempFolder folder;
    int calls = 0;
    const std::string name = "QX_GIVEN_UP_" + std::to_string(GetCurrentProcessId());
    // The callback is asked during the wait and ends it by returning false: it gives true on calls
    // 1 and 2 and false on call 3.
    EXPECT_FALSE(SpawnAndWait(TestProgram(), {"--qx-hold-mutex", name, "1000"}, folder.Path(),
                              [&] { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
    // Still running after the wait was given up, and ending on its own.
    HANDLE mutex = nullptr;
    // The child may still be starting, so allow it up to 100 times 20 ms, about 2 seconds.
    // Widening the name character by character works because it is plain ASCII.
    for (int i = 0; i < 100 && !mutex; ++i) {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, std::wstring(name.begin(), name.end()).c_str());
        if (!mutex)
            Sleep(20);
    }
    ASSERT_NE(mutex, nullptr) << "the program did not run";
    // An open handle keeps the mutex in existence even after its owner has ended, so the loop
    // below would never see it disappear. The handles opened there are closed for the same reason.
    CloseHandle(mutex);
    for (int i = 0; i < 200; ++i) {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, std::wstring(name.begin(), name.end()).c_str());
        if (!mutex)
            break;
        CloseHandle(mutex);
        Sleep(50);
    }
    EXPECT_EQ(mutex, nullptr) << "the program did not end";
}

TEST(WinStartDetached, RunsInTheWorkingFolderAndOutlivesTheCall) {
    TTempFolder folder;
    const std::string report = folder.Path("detached.txt");
    // Started without arguments, the program learns its part from the inherited environment.
    TScopedEnv part("QX_TEST_DETACHED_REPORT", report.c_str());
    ASSERT_TRUE(StartDetached(TestProgram(), folder.Path()));
    std::string written;
    // Waits for the final newline, not just for some text, so that a half-written report is not
    // compared. The limit is 200 times 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && (written.empty() || written.back() != '\n'); ++i) {
        Sleep(50);
        written = ReadBytes(report);
    }
    for (char& ch : written)
        if (ch == '\\')
            ch = '/';
    EXPECT_EQ(written, folder.Path() + "\n");
}
