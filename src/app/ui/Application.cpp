#include "app/ui/Application.h"

#include "common/MessageBox.h"
#include "platform/Paths.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleFactory>
#include <exception>

namespace {

constexpr int kHintDelayMs = 100;
// The windows are laid out to the pixel for a 12-pixel Japanese gothic face.
constexpr const char* kFontFamily = "Noto Sans CJK JP";
constexpr int kFontPixels = 12;

// Hints appear after 100 ms; how long they stay is set on each control (FormTools SetHint).
class THintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return kHintDelayMs;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Without a session bus address, the D-Bus library of Qt's screen-reader bridge and of the
// browser engine autolaunches a session bus (dbus-launch) that outlives the tool. The user's
// bus in the runtime folder is the session bus when there is one; otherwise there is none.
static void SettleSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const std::string userBus = Paths::UserSessionBus();
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            userBus.empty() ? QByteArray("disabled:") : QByteArray::fromStdString(userBus));
}

// The session bus is settled before anything can ask for it, before the application object
// exists. The browsers' shared drawing context is made with the first browser (WebBrowserEx),
// not here: made with the application object it delays the first paint of every window.
static int& BeforeApplication(int& argc) {
    SettleSessionBus();
    return argc;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(BeforeApplication(argc), argv) {
    // The X11 class of the main window, by which a second copy finds the first.
    setApplicationName(QStringLiteral("TfrmUpdateMain"));
    // The installed desktop entry's name (packaging/): on Wayland the window's application id,
    // by which the desktop finds the entry and its icon.
    setDesktopFileName(QStringLiteral("jp.quorin.qxsupporttool"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/app/qxsupporttool.svg")));
    setStyle(new THintTimingStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixels);
    setFont(font);
    // Qt's own texts (file dialogs, edit menus, standard buttons) in Japanese like ours,
    // whatever the session's language is.
    if (FQtTexts.load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTexts);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("不明なエラーが発生しました。"));
    }
    return false;
}

void TApplication::ShowException(const QString& text) {
    ShowMessageBox(text, kApplicationTitle, miError, mbOK, mrOK);
}
