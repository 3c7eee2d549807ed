#pragma once

// The tool without a window: "--check" and "--update" run the update manager's use cases under a
// QCoreApplication (no display, no browser engine), for administrators' scripts and timers.
// Every box the window would show goes to stderr as text and takes its default button.
namespace CommandLine {

// The exit codes, as README.md and --help list them.
enum TExitCode : int {
    ecOK = 0,                 // nothing pending (--check), every package applied (--update)
    ecUsage = 2,              // unknown option or options that do not go together
    ecNoDisplay = 3,          // the window was asked for where there is no display
    ecPending = 10,           // --check: updates of the products are pending
    ecAccountRefused = 20,    // the server refused the user ID or password (or none is set)
    ecUnreachable = 21,       // a server could not be reached (or the proxy refused)
    ecTempFolderRefused = 22, // the temporary folder is not safe to use
    ecProductRunning = 23,    // a maker's product runs: the run did not start
    ecPackageKeyBroken = 24,  // --update: the package key is not usable: the run did not start
    ecBadListLine = 25,       // a line of the server's update list could not be read
    ecPackagesFailed = 30,    // --update: a package failed, the run stopped
    ecAborted = 31,           // --update: SIGINT or SIGTERM aborted the run
    ecLockHeld = 40,          // the window or another command-line run holds the tool's lock
    ecSettingsNotSaved = 41,  // the run ended but "Setting.ini" could not be written
    ecUnexpected = 50,        // an unexpected error ended the tool (one line on stderr says it)
};

// The tool's own lock (the window's single-instance mutex), and the mark a command-line run
// holds beside it so that a window started meanwhile can say why it refuses.
inline constexpr const char* kToolMutexName = "MUT_QXSUPPORTTOOL";
inline constexpr const char* kCommandLineMutexName = "MUT_QXSUPPORTTOOL_CLI";

// True when the arguments ask for the command line rather than the window: one of its options,
// or any other "--" option that is not one of Qt's own (reported then as unknown).
bool Wanted(int argc, char** argv);

// Runs the command line and returns the process's exit code. Creates the QCoreApplication.
int Run(int argc, char** argv);

// True when the window cannot open: no display in the environment and no platform chosen on
// the command line or in QT_QPA_PLATFORM. Qt would abort there with its own English text;
// RefuseWindow says why in one line and gives ecNoDisplay.
bool DisplayMissing(int argc, char** argv);
int RefuseWindow();

} // namespace CommandLine
