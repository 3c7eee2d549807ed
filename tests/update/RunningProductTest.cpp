// The running-product check before a run: the products' mutexes (lock files held by another
// holder) and the titles of top-level windows on an X display (Xvfb).

#include "UpdateRunFixture.h"

#include "platform/NamedMutex.h"

#include <QFile>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// A throw-away X server with windows of the given titles, listed as a window manager would
// list them (_NET_CLIENT_LIST); DISPLAY points at it while the object lives.
class TVirtualDisplay {
public:
    explicit TVirtualDisplay(const QStringList& titles) : FOldDisplay(qgetenv("DISPLAY")) {
        // Xvfb picks a free display itself and names it on its standard output.
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        QByteArray number;
        while (!number.endsWith('\n') && FServer.waitForReadyRead(10000))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        FName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        xcb_connection_t* c = xcb_connect(FName.toUtf8().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        FConnection = c;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        std::vector<xcb_window_t> windows;
        for (const QString& title : titles) {
            const xcb_window_t window = xcb_generate_id(FConnection);
            xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100,
                              100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                              nullptr);
            const QByteArray text = title.toUtf8();
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                                XCB_ATOM_STRING, 8, static_cast<uint32_t>(text.size()),
                                text.constData());
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_NAME"),
                                Atom("UTF8_STRING"), 8, static_cast<uint32_t>(text.size()),
                                text.constData());
            xcb_map_window(FConnection, window);
            windows.push_back(window);
        }
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, screen->root,
                            Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(windows.size()), windows.data());
        xcb_flush(FConnection);
        Sync();
        qputenv("DISPLAY", FName.toUtf8());
    }
    ~TVirtualDisplay() {
        if (FConnection)
            xcb_disconnect(FConnection);
        Stop();
        if (FOldDisplay.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", FOldDisplay);
    }
    bool Ok() const { return FConnection != nullptr; }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    // Waits until the server has seen every request, so another client sees the windows.
    void Sync() {
        free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    void Stop() {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            FServer.waitForFinished(5000);
        }
    }

    QByteArray FOldDisplay;
    QProcess FServer;
    QString FName;
    xcb_connection_t* FConnection = nullptr;
};

// Lock files of the named mutexes in a folder of the test's own while the object lives.
class TScopedRuntimeDir {
public:
    explicit TScopedRuntimeDir(const QString& folder) : FOld(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    ~TScopedRuntimeDir() {
        if (FOld.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", FOld);
    }

private:
    QByteArray FOld;
};

} // namespace

using RunningProductTest = UpdateRunFixture;

struct TWindowCase {
    QStringList Titles;
    QString Message; // empty: the run may start
};

TEST_F(RunningProductTest, WindowTitlesRefuseTheRun) {
    const std::vector<TWindowCase> cases = {
        {{"draxel"}, QStringLiteral("Draxelが起動しているようです。終了してください。")},
        {{"Draxel 2011"}, {}},
        {{"メモ帳", "QUENTA"}, QStringLiteral("Quentaが起動しているようです。終了してください。")},
        {{"Quenta", "DRAXEL"}, QStringLiteral("Draxelが起動しているようです。終了してください。")},
        {{"xDraxel", "Quenta viewer"}, {}},
    };
    for (const TWindowCase& c : cases) {
        SCOPED_TRACE(c.Titles.join(u',').toStdString());
        TVirtualDisplay display(c.Titles);
        ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
        EXPECT_EQ(FList->CheckRunningProducts(), c.Message.isEmpty());
        if (!c.Message.isEmpty()) {
            EXPECT_EQ(FList->Message(), c.Message);
        }
    }
}

TEST_F(RunningProductTest, HeldProductMutexRefusesTheRun) {
    // Mutexes of this test's own: other test programs may hold product mutexes meanwhile.
    const TScopedRuntimeDir runtime(FRoot.path());
    const std::vector<std::pair<const char*, QString>> cases = {
        {"MUTEX_KORVEN7", QStringLiteral("Korven7が起動しています。終了してください。")},
        {"MUTEX_KORVEN8", QStringLiteral("Korven8が起動しています。終了してください。")},
        {"MUTEX_KORVEN9", QStringLiteral("Korven9が起動しています。終了してください。")},
        {"MUTEX_LINTRA", QStringLiteral("Lintraが起動しています。終了してください。")},
        {"MUTEX_MORVANE", QStringLiteral("Morvaneが起動しています。終了してください。")},
        {"MUTEX_PELLISTO", QStringLiteral("Pellistoが起動しています。終了してください。")},
    };
    EXPECT_TRUE(FList->CheckRunningProducts()) << FList->Message().toStdString();
    for (const auto& [mutex, message] : cases) {
        SCOPED_TRACE(mutex);
        {
            NamedMutex product(mutex);
            ASSERT_TRUE(product.Held());
            EXPECT_FALSE(FList->CheckRunningProducts());
            EXPECT_EQ(FList->Message(), message);
        }
        EXPECT_TRUE(FList->CheckRunningProducts()) << "released: the run may start";
    }
    // The first hit in the table's order decides the message.
    NamedMutex pellisto("MUTEX_PELLISTO");
    NamedMutex korven8("MUTEX_KORVEN8");
    EXPECT_FALSE(FList->CheckRunningProducts());
    EXPECT_EQ(FList->Message(), QStringLiteral("Korven8が起動しています。終了してください。"));
}
