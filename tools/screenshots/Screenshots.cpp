// Renders the tool's main screens to PNG files for the README: the real main window, started
// as the program starts it in the sandbox that scripts/screenshots prepares, driven through its
// own controls and actions. Not part of the tool.
//
//   qxscreenshots OUTPUT_FOLDER
//
// Runs under an X server without a window manager, so each picture gets a plain title bar
// drawn here with the window's caption. Message boxes are answered with their default button
// and written to standard error, so nothing waits for a hand. Exits non-zero when a screen does
// not come as expected.
#include "app/Update.h"
#include "app/ui/Application.h"
#include "app/ui/MainWindow.h"
#include "common/MessageBox.h"
#include "inventory/SoftList.h"
#include "inventory/ui/SoftPanel.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "pages/ui/DispURLPage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"
#include "update/ui/FormUpdateLog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

constexpr int kTitleHeight = 24;
constexpr int kWaitMs = 60000;

QString OutputFolder;

// A control or action of the window by its object name.
template <typename T> T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        throw std::runtime_error(std::string("no control named ") + name);
    return child;
}

void Wait(const char* what, const std::function<bool()>& done) {
    if (!QTest::qWaitFor(done, kWaitMs))
        throw std::runtime_error(std::string("timed out waiting for ") + what);
}

// The window as the X server shows it (browsers included), under a drawn title bar.
void Save(QWidget* window, const QString& name) {
    if (!QTest::qWaitForWindowExposed(window))
        throw std::runtime_error("not shown: " + name.toStdString());
    QTest::qWait(300); // let the last paint reach the screen
    // On a scaled screen (QT_SCALE_FACTOR) the grab holds the device pixels; the title bar is
    // drawn at the same scale, so the picture is the 2× one of the same window.
    const QPixmap client = window->screen()->grabWindow(window->winId());
    const qreal ratio = client.devicePixelRatio();
    const QSize clientSize = client.deviceIndependentSize().toSize();
    QImage image(QSize(clientSize.width() + 2, clientSize.height() + kTitleHeight + 1) * ratio,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x5a, 0x6e, 0x8c));
    QPainter painter(&image);
    QFont font = QApplication::font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, clientSize.width() + 2 - 16, kTitleHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.drawPixmap(1, kTitleHeight, client);
    painter.end();
    // "NAME@2x.png" beside "NAME.png", as the README and the metainfo take them.
    const QString suffix = ratio == 1.0 ? QString() : QStringLiteral("@%1x").arg(ratio);
    const QString path = QDir(OutputFolder).filePath(name + suffix + QStringLiteral(".png"));
    if (!image.save(path, "PNG", 9))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(path));
}

// The modal dialog that action opens, saved and then closed.
void SaveModal(const QString& name, const std::function<void()>& action) {
    std::string failure;
    QTimer::singleShot(0, [&] {
        try {
            Wait("a modal dialog", [] { return QApplication::activeModalWidget() != nullptr; });
            QWidget* dialog = QApplication::activeModalWidget();
            Save(dialog, name);
            dialog->close();
        } catch (const std::exception& e) {
            failure = e.what();
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        }
    });
    action();
    if (!failure.empty())
        throw std::runtime_error(failure);
}

// A header image worked as the keyboard works it.
void Press(QWidget* control) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
}

void Shoot(TfrmUpdateMain& window) {
    TUpdate& update = *window.Update();
    const QString base = update.Setting->Servers.UpdateServer;

    // The start-up sequence: page buttons, the login features, the information page.
    bool infoLoaded = false;
    QObject::connect(Child<ToWebBrowserEx>(window, "oWebBrowserEx1"),
                     &ToWebBrowserEx::DocumentComplete,
                     [&infoLoaded](const QUrl&) { infoLoaded = true; });
    Wait("the start-up sequence", [&] {
        return !window.findChildren<TDispURLPage*>().isEmpty() &&
               Child<QToolButton>(window, "btnSend")->isEnabled() && infoLoaded;
    });
    Save(&window, QStringLiteral("information"));

    // The product page: the product list fetched and the products found on this PC.
    Child<QToolButton>(window, "btnUpdate")->click();
    Press(Child<QLabel>(window, "Image2"));
    Wait("the product list", [&] { return update.SoftList->Received(); });
    Save(&window, QStringLiteral("products"));

    // The first product's details, as a double-click on its panel opens them.
    auto* panel = Child<QScrollArea>(window, "sbSoftList")
                      ->widget()
                      ->findChild<TSoftPanel*>(QStringLiteral("SoftPanel0"));
    if (!panel)
        throw std::runtime_error("no product panel");
    SaveModal(QStringLiteral("details"),
              [&] { QTest::mouseDClick(panel->TitleLabel(), Qt::LeftButton); });

    // The update page during a run: each package's first half arrives, the rest waits.
    Press(Child<QLabel>(window, "Image3"));
    Wait("the update list",
         [&] { return Child<QAction>(window, "actUpdateExecute")->isEnabled(); });
    update.Setting->Servers.DownloadServer = base + QStringLiteral("/fault/stall/600/");
    Child<QAction>(window, "actUpdateExecute")->trigger();
    QTest::qWait(2000);
    Save(&window, QStringLiteral("update-run"));
    Child<QAction>(window, "actUpdateAbort")->trigger();
    Wait("the aborted run", [&] { return !update.IsUpdating(); });

    // A whole run, so that the history has something to show.
    update.Setting->Servers.DownloadServer = base + QStringLiteral("/packages/");
    Wait("the update list",
         [&] { return Child<QAction>(window, "actUpdateExecute")->isEnabled(); });
    Child<QAction>(window, "actUpdateExecute")->trigger();
    Wait("the run", [&] { return !update.IsUpdating(); });

    {
        TfrmUpdateLog history(&window);
        history.show();
        Save(&history, QStringLiteral("history"));
    }

    SaveModal(QStringLiteral("options"), [&] { Child<QAction>(window, "actOption")->trigger(); });

    Child<QToolButton>(window, "btnSend")->click();
    Save(&window, QStringLiteral("inquiry"));

    // The self-update dialog as it opens, before its run starts.
    TfrmReadyToUpdate ready(&window);
    ready.UpdaterList = update.UpdaterList.get();
    ready.show();
    ready.timAutoStart->stop();
    Save(&ready, QStringLiteral("self-update"));
    ready.close();
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    OutputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(OutputFolder);
    SetMessageBoxAnswerer([](const TMessageBoxRequest& box) {
        std::fprintf(stderr, "screenshots: box \"%s\": %s\n", qPrintable(box.Caption),
                     qPrintable(box.Text));
        return box.DefaultButton;
    });

    TfrmUpdateMain window;
    window.RunStartupOnFirstActivation();
    window.show();
    int result = 0;
    QTimer::singleShot(0, [&] {
        try {
            Shoot(window);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "screenshots: %s\n", e.what());
            result = 1;
        }
        window.close();
        QApplication::quit();
    });
    app.exec();
    return result;
}
