// The page list as the main window takes it at start-up: TDispURLList::LoadFromServer, then
// TInfoPages::CreateInfoPageButtons (one left-bar button and one page panel with its browser
// per page, none of which has navigated yet) on a shown main window's left bar and client area
// (offscreen). run.sh and memory.sh
// run it in a fresh process, in a sandbox whose settings name the reference server.
//
//   bench_pagebuttons    prints the seconds of the load and of the buttons, the buttons made,
//                        the pages the list left out, and the resident memory (kB) of the
//                        shown window before the load (idle), after the buttons have settled,
//                        and the process's peak

#include "app/Update.h"
#include "app/ui/Application.h"
#include "app/ui/InfoPages.h"
#include "app/ui/MainWindow.h"
#include "pages/DispURL.h"
#include "settings/UTSetting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <chrono>
#include <cstdio>

namespace {

// A "Vm...:" figure of /proc/self/status in kB: VmRSS now, VmHWM the peak so far.
long StatusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TfrmUpdateMain window;
    window.show();
    QApplication::processEvents();
    const auto child = [&window](const char* name) {
        return window.findChild<QWidget*>(QString::fromLatin1(name));
    };
    auto* below = qobject_cast<QAbstractButton*>(child("btnSend"));
    if (!below || !child("sbLeftContent") || !child("pnlClient")) {
        std::fprintf(stderr, "the main window's left bar or client area is missing\n");
        return 1;
    }
    TInfoPages pages(child("sbLeftContent"), below, child("pnlClient"));
    const TUTSetting& setting = *window.Update()->Setting;
    const long idle = StatusKilobytes("VmRSS");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (!pages.URLList()->LoadFromServer(setting.Servers)) {
        std::fprintf(stderr, "%s\n", qPrintable(pages.URLList()->ErrorMessage()));
        return 1;
    }
    const auto loaded = Clock::now();
    pages.CreateInfoPageButtons(setting.UserID, setting.UserPW);
    const auto built = Clock::now();
    // What the buttons leave to the event loop (layout, painting) before the window answers.
    QApplication::processEvents();
    const auto settled = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("load %.4f\nbuttons %.4f\nsettle %.4f\npages %lld\ndropped %d\n",
                seconds(loaded - start), seconds(built - loaded), seconds(settled - built),
                static_cast<long long>(pages.Pages().size()), pages.URLList()->DroppedCount());
    std::printf("idle_kb %ld\nafter_kb %ld\npeak_kb %ld\n", idle, StatusKilobytes("VmRSS"),
                StatusKilobytes("VmHWM"));
    return 0;
}
