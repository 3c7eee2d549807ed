// A whole update run as the customer starts it: the main window's update page lists the pending
// packages from the server, the execute button starts the run, the grid paints every worker's
// progress, and the run ends with the list fetched again. Timed from the click to that refresh.
// run.sh prepares the server, the sandbox the tool reads (QX_PROGRAM_DIR, QX_REGISTRY,
// QX_KEY_FILE, TMPDIR) and the reference run with curl, bsdtar and cp.
//
//   bench_updaterun PRODUCT INSTALL_FOLDER ROUNDS
//
// PRODUCT is taken as found in INSTALL_FOLDER, every other product as missing. Each round
// empties the install folder and forgets the product's last update number, so that the same
// packages are pending again. Prints one "seconds" line per round.

#include "app/Update.h"
#include "app/ui/Application.h"
#include "app/ui/MainWindow.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts the paints of the grid's cell area.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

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
    TApplication app(argc, argv);

    TfrmUpdateMain window;
    window.show();
    QApplication::processEvents();
    TUpdate& update = *window.Update();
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
    TPaintCounter paints;
    window.grdFileList->viewport()->installEventFilter(&paints);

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
        // The update page through its header image, which fetches the list.
        window.btnUpdate->click();
        window.Image3Click();
        window.actUpdateGetFileList->trigger();
        const int pending = update.FileList->PendingCount();
        if (window.pgUpdate->currentIndex() != 1 || pending == 0) {
            std::fprintf(stderr, "no pending packages on the update page\n");
            return 1;
        }
        QApplication::processEvents();
        paints.Paints = 0;

        const auto start = std::chrono::steady_clock::now();
        window.btnUpdateExecute->click();
        // The run completes when the window has fetched the list again after it.
        while (update.IsUpdating() || !window.actOption->isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        const auto [files, bytes] = FolderContent(install);
        if (update.FileList->PendingCount() != 0) {
            std::fprintf(stderr, "%d packages still pending after the run\n",
                         update.FileList->PendingCount());
            return 1;
        }
        std::printf("seconds %.4f packages %d files %d bytes %lld grid_paints %d\n", took.count(),
                    pending, files, static_cast<long long>(bytes), paints.Paints);
        std::fflush(stdout);
    }
    return 0;
}
