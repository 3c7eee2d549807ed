// "AutoUpdate": the companion program that the tool starts after a self-update download and
// then closes. It has no window: what it tells the user goes to the standard error output,
// and its exit code is one of TSelfUpdateExit.

#include "maintenance/AutoUpdate.h"
#include "maintenance/SelfUpdater.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // The tool takes a moment to close after it started this program; a tool that is still
    // running after a minute is not closing on its own.
    // A run of this program killed during its renames left the tool's folder part old, part
    // new: settled before anything else, even when there is nothing more to do.
    std::string error;
    if (!RecoverOwnFolder(error))
        std::fprintf(stderr, "AutoUpdate: %s\n", error.c_str());
    QString message;
    const int result =
        RunSelfUpdate(TAutoUpdate::GetTempFolder(), std::chrono::seconds(60), message);
    if (!message.isEmpty())
        std::fprintf(stderr, "AutoUpdate: %s\n", message.toUtf8().constData());
    return result;
}
