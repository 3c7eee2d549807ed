#include "app/CommandLine.h"
#include "app/ui/Application.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SingleInstance.h"
#include "common/ui/MessageBoxDialog.h"
#include "maintenance/SelfUpdater.h"

#include <cstdio>

// One copy of the tool per user: a later copy says so, raises the first one's window and ends
// without reading or writing a file.
int main(int argc, char** argv) {
    // --check, --update: no window, so decided before any window system is touched.
    if (CommandLine::Wanted(argc, argv))
        return CommandLine::Run(argc, argv);
    if (CommandLine::DisplayMissing(argc, argv))
        return CommandLine::RefuseWindow();
    TApplication app(argc, argv);
    InstallMessageBoxDialog();
    TSingleInstance instance;
    if (!instance.IsFirst())
        return TSingleInstance::RunAsSecondInstance();
    // A self-update killed during its renames left this folder part old, part new: the old
    // version comes back (or the new one is finished) before anything is read from it.
    std::string error;
    if (!RecoverOwnFolder(error))
        std::fprintf(stderr, "qxsupporttool: %s\n", error.c_str());

    TfrmUpdateMain window;
    instance.Listen([&window] { window.RaiseForSecondInstance(); });
    window.RunStartupOnFirstActivation();
    window.show();
    return app.exec();
}
