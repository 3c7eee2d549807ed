// A whole update run as the customer starts it: the pending packages fetched from the server,
// the run started as the update page's execute button starts it (TUpdateView::ExecuteUpdate on
// a real grid, offscreen), every worker's progress written into the grid by the page's own
// handler, and the run ending with the list fetched again. Timed from the start of the run to
// that refresh; the grid's paints are counted on its viewport. run.sh prepares the server, the
// sandbox the tool reads (QX_PROGRAM_DIR, QX_REGISTRY, QX_KEY_FILE, TMPDIR) and the reference
// run with curl, bsdtar and cp.
//
//   bench_updaterun PRODUCT INSTALL_FOLDER ROUNDS
//
// PRODUCT is taken as found in INSTALL_FOLDER, every other product as missing. Each round
// empties the install folder and forgets the product's last update number, so that the same
// packages are pending again. Prints one "seconds" line per round.

#include "app/Update.h"
#include "app/ui/UpdateUI.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Files and bytes below a folder.
std::pair<int, qint64> FolderContent(const QString& folder) {
    int files = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    return {files, bytes};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_updaterun PRODUCT INSTALL_FOLDER ROUNDS\n");
        return 2;
    }
    const int product = std::atoi(argv[1]);
    const QString install = QFile::decodeName(argv[2]) + QStringLiteral("/");
    const int rounds = std::atoi(argv[3]);
    QApplication app(argc, argv);

    TUpdate update;
    if (!update.Setting->CheckAccount()) {
        std::fprintf(stderr, "account refused\n");
        return 1;
    }
    TSoftList& products = *update.SoftList;
    if (!products.RequestFromServer(update.Setting->UserID, update.Setting->UserPW,
                                    update.Setting->Servers.UpdateServer)) {
        std::fprintf(stderr, "no software list\n");
        return 1;
    }
    // The update page's view and progress grid; the view's own handler writes every
    // notification into the grid, counted on the way.
    QWidget window;
    window.resize(900, 500);
    TUpdateView view(update, &window);
    TFileGrid grid(&window);
    grid.setGeometry(0, 0, 900, 500);
    window.show();
    struct TPaintCounter : QObject {
        long Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            Paints += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    grid.viewport()->installEventFilter(&paints);
    long notifications = 0;
    const auto showOnGrid = update.UpdaterList->OnStateChange;
    update.UpdaterList->OnStateChange = [&](TUpdaterElement* worker) {
        ++notifications;
        showOnGrid(worker);
    };
    update.UpdaterList->OnUserMessage = [](const TUserMessage& message) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(message.Caption), qPrintable(message.Text));
    };
    bool finished = false;
    update.OnUpdateFinished = [&](TUpdate*) {
        // The page fetches the list again when the run has ended.
        update.GetFileList();
        finished = true;
    };

    for (int round = 0; round < rounds; ++round) {
        QDir(install).removeRecursively();
        QDir().mkpath(install);
        for (int i = 0; i < products.Count(); ++i) {
            TSoftElement& entry = *products.Items(i);
            entry.FFound = entry.FSoftID == product;
            entry.FInstallPath = entry.FFound ? install : QString();
            entry.FLastHistoryNo = 0;
            entry.FUpdateMode = 0;
        }
        if (!update.GetFileList()) {
            std::fprintf(stderr, "no update list: %s\n", qPrintable(update.Message));
            return 1;
        }
        const int pending = update.FileList->PendingCount();
        if (pending == 0) {
            std::fprintf(stderr, "no pending packages\n");
            return 1;
        }
        notifications = 0;
        finished = false;
        QCoreApplication::processEvents();
        paints.Paints = 0;

        const auto start = std::chrono::steady_clock::now();
        if (!view.ExecuteUpdate(&grid)) {
            std::fprintf(stderr, "run refused: %s\n", qPrintable(update.Message));
            return 1;
        }
        while (!finished || update.IsUpdating())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        const auto [files, bytes] = FolderContent(install);
        if (update.FileList->PendingCount() != 0) {
            std::fprintf(stderr, "%d packages still pending after the run\n",
                         update.FileList->PendingCount());
            return 1;
        }
        std::printf("seconds %.4f packages %d files %d bytes %lld notifications %ld paints %ld\n",
                    took.count(), pending, files, static_cast<long long>(bytes), notifications,
                    paints.Paints);
        std::fflush(stdout);
    }
    return 0;
}
