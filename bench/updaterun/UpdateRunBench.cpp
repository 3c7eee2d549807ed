// A whole update run as the customer starts it, driven through the update manager's use cases:
// the pending packages fetched from the server, the run started as the update page's execute
// button starts it, every worker's notification handed on on the main thread, and the run ending
// with the list fetched again. Timed from the start of the run to that refresh. Two programs
// from this source: bench_updaterun links the core alone (no window library) and counts the
// notifications; bench_updategrid (QX_BENCH_GRID) shows them in the update page's grid, as the
// page does (ShowWorkerOnGrid on a real grid, offscreen), and counts the grid's paints. run.sh
// prepares the server, the sandbox the tool reads (QX_PROGRAM_DIR, QX_REGISTRY, QX_KEY_FILE,
// TMPDIR) and the reference run with curl, bsdtar and cp.
//
//   bench_updaterun PRODUCT INSTALL_FOLDER ROUNDS
//
// Each round empties INSTALL_FOLDER and forgets the product's history in memory, so the same
// packages are pending again. Prints one "seconds" line per round.

#include "app/Update.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#ifdef QX_BENCH_GRID
#include "update/ui/FileGrid.h"

#include <QApplication>
#include <QEvent>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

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
#ifdef QX_BENCH_GRID
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif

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
    long notifications = 0;
#ifdef QX_BENCH_GRID
    // The update page's progress grid, every notification written into it as the page does.
    TFileGrid grid(nullptr);
    grid.resize(900, 500);
    grid.show();
    struct TPaintCounter : QObject {
        long Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            Paints += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    grid.viewport()->installEventFilter(&paints);
    update.UpdaterList->OnStateChange = [&](TUpdaterElement* worker) {
        ++notifications;
        ShowWorkerOnGrid(grid, *worker);
    };
#else
    qint64 seen = 0;
    // What the page's grid is handed for each notification: the worker's state and sizes.
    update.UpdaterList->OnStateChange = [&](TUpdaterElement* worker) {
        ++notifications;
        seen += worker->State() + worker->Received() / 1000 + worker->TotalSize() / 1000;
    };
#endif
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
        long paintCount = 0;
        std::function<void()> fill;
#ifdef QX_BENCH_GRID
        QCoreApplication::processEvents();
        paints.Paints = 0;
        // As the page does once the run has sorted the list, before any worker exists.
        fill = [&] {
            SetupGrid(grid, false);
            FillGrid(*update.FileList, grid, false);
            grid.SetRow(grid.RowCount() - 1);
        };
#endif

        const auto start = std::chrono::steady_clock::now();
        if (!update.StartUpdateRun(fill)) {
            std::fprintf(stderr, "run refused: %s\n", qPrintable(update.Message));
            return 1;
        }
        while (!finished || update.IsUpdating())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

#ifdef QX_BENCH_GRID
        paintCount = paints.Paints;
#endif
        const auto [files, bytes] = FolderContent(install);
        if (update.FileList->PendingCount() != 0) {
            std::fprintf(stderr, "%d packages still pending after the run\n",
                         update.FileList->PendingCount());
            return 1;
        }
        std::printf("seconds %.4f packages %d files %d bytes %lld notifications %ld paints %ld\n",
                    took.count(), pending, files, static_cast<long long>(bytes), notifications,
                    paintCount);
        std::fflush(stdout);
    }
#ifndef QX_BENCH_GRID
    return seen < 0; // keeps the listener's work from being optimised away
#else
    return 0;
#endif
}
