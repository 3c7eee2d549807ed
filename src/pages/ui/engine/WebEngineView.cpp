// The browser engine's side of the embedded browser, built as the library qxbrowser.
#include "pages/ui/BrowserEngine.h"

#include <QAction>
#include <QAuthenticator>
#include <QChildEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <utility>

namespace {

// After a navigation the page may drop the answer of the first script it gets: a harmless
// probe is repeated until one is answered before the document counts as complete.
constexpr int kProbeWaitMs = 200;
constexpr int kProbeTries = 25;

// Where the page shown in place of one that cannot be loaded stands: no site, no scheme that
// grants anything; a maker's page never ends up there.
const QUrl kFailurePageBase(QStringLiteral("about:blank"));
constexpr qsizetype kShownAddressChars = 2000;

// The engine starts with the first profile. Its own texts (form checks, dialogs) follow its
// language, which Qt takes from the Chromium flag --lang (QTWEBENGINE_CHROMIUM_FLAGS, read
// once when the engine starts), and the pages' own language comes from Accept-Language.
void StartEngineInJapanese() {
    static bool started = false;
    if (started)
        return;
    started = true;
    const char* flagsName = "QTWEBENGINE_CHROMIUM_FLAGS";
    const bool hadFlags = qEnvironmentVariableIsSet(flagsName);
    const QByteArray flags = qgetenv(flagsName);
    qputenv(flagsName, flags + (flags.isEmpty() ? "" : " ") + "--lang=ja");
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    // Programs the tool starts do not inherit the flag.
    if (hadFlags)
        qputenv(flagsName, flags);
    else
        qunsetenv(flagsName);
    profile->setHttpAcceptLanguage(QStringLiteral("ja"));
}

// The engine's certificate errors (its net error codes, which QWebEngineCertificateError
// numbers alike) as the tool tells them.
TTlsRefusal CertificateRefusal(int error) {
    switch (error) {
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        return TTlsRefusal::OtherHost;
    case QWebEngineCertificateError::CertificateDateInvalid:
        return TTlsRefusal::Expired;
    default:
        return TTlsRefusal::Untrusted;
    }
}

// A page that asks its browser whether it may raise dialogs, and never follows a redirect that
// would take a page asked for over https on in the clear.
class TSilentPage : public QWebEnginePage {
public:
    TSilentPage(QObject* owner, TBrowserHost* host) : QWebEnginePage(owner), FHost(host) {}

    // A redirect refused since the last call: the navigation it ended failed for that reason.
    bool TakeRefusedRedirect() { return std::exchange(FRefusedRedirect, false); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // A frame of an https page is held to https by the engine's own mixed-content rules,
        // redirects included.
        if (!isMainFrame)
            return true;
        const bool secure = url.scheme() == QStringLiteral("https");
        if (type == NavigationTypeRedirect && FSecure && !secure) {
            FRefusedRedirect = true;
            return false;
        }
        FSecure = secure;
        return true;
    }
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (!FHost->Silent())
            QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        return !FHost->Silent() && QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value,
                          QString* result) override {
        return !FHost->Silent() && QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override {
        if (FHost->Silent())
            return {};
        return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    TBrowserHost* FHost;
    bool FSecure = false; // the main frame's navigation so far came over https
    bool FRefusedRedirect = false;
};

class TWebEngineView : public QWebEngineView, public TBrowserEngine {
public:
    TWebEngineView(QWidget* parent, TBrowserHost* host);

    QWidget* Widget() override { return this; }
    void SetShowScrollBars(bool value) override {
        settings()->setAttribute(QWebEngineSettings::ShowScrollBars, value);
    }
    void Load(const QUrl& url) override { load(url); }
    QUrl Url() const override { return url(); }
    void Back() override { back(); }
    void Forward() override { forward(); }
    QVariant RunScript(const QString& script, int waitMs) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void ShowFailurePage(const QUrl& url, TTlsRefusal refusal);

    TBrowserHost* FHost;
    bool FProxyAnswered = false; // this navigation has had the proxy's credentials
    QUrl FFailedUrl;
    int FFailurePagesPending = 0;
};

TWebEngineView::TWebEngineView(QWidget* parent, TBrowserHost* host)
    : QWebEngineView(parent), FHost(host) {
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The browser's name, for screen readers, goes to every control of the engine's.
    if (parent)
        setAccessibleName(parent->accessibleName());
    StartEngineInJapanese();
    setPage(new TSilentPage(this, host));
    // The engine's own error page is English and offers what the tool does not (its own
    // reload): a page that cannot be loaded gets the tool's page instead.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page(), &QWebEnginePage::loadingChanged, this, &TWebEngineView::LoadingChanged);
    // A certificate the engine does not trust is refused, whatever its kind: no page of the
    // engine's offers to go on, and nothing of the tool's does either. The load then fails and
    // the tool's page says why.
    connect(page(), &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) {
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });
    // The proxy's credentials once per navigation: refused again, the load fails (407) instead
    // of asking for ever.
    connect(page(), &QWebEnginePage::loadStarted, this, [this] { FProxyAnswered = false; });
    connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                QString user, password;
                if (FProxyAnswered || !FHost->ProxyCredentials(user, password)) {
                    *authenticator = QAuthenticator();
                    return;
                }
                FProxyAnswered = true;
                authenticator->setUser(user);
                authenticator->setPassword(password);
            });
    QAction* back = pageAction(QWebEnginePage::Back);
    QAction* forward = pageAction(QWebEnginePage::Forward);
    connect(back, &QAction::changed, this,
            [this, back] { FHost->EngineCommandStateChange(2, back->isEnabled()); });
    connect(forward, &QAction::changed, this,
            [this, forward] { FHost->EngineCommandStateChange(1, forward->isEnabled()); });
}

void TWebEngineView::LoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus: {
        // A refused redirect ends its navigation as if it had been stopped.
        const bool redirectRefused = static_cast<TSilentPage*>(page())->TakeRefusedRedirect();
        if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus && !redirectRefused)
            break;
        // An HTTP error status comes with the server's own page, which is shown as it is.
        if (redirectRefused || info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            TTlsRefusal refusal = TTlsRefusal::None;
            if (redirectRefused)
                refusal = TTlsRefusal::InsecureRedirect;
            else if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
                refusal = CertificateRefusal(info.errorCode());
            ++FFailurePagesPending;
            // Not inside the engine's notification. The failure page's own completion is the
            // document that completes this navigation.
            QMetaObject::invokeMethod(
                this, [this, url = info.url(), refusal] { ShowFailurePage(url, refusal); },
                Qt::QueuedConnection);
            return;
        }
        break;
    }
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (FFailurePagesPending > 0 && info.url() == kFailurePageBase) {
            --FFailurePagesPending;
            QMetaObject::invokeMethod(
                this, [this, url = FFailedUrl] { FHost->EngineNavigateFailed(url); },
                Qt::QueuedConnection);
        }
        break;
    }
    // Handlers run scripts and wait for their answers: they run after the browser's own
    // notification has returned, as a script's answer cannot arrive inside it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (int i = 0;
                 i < kProbeTries && !RunScript(QStringLiteral("true;"), kProbeWaitMs).isValid();
                 ++i) {
            }
            FHost->EngineDocumentComplete(url());
        },
        Qt::QueuedConnection);
}

// A short page of the tool's own: what failed, why when the connection's security refused it,
// and how to try again. The address comes from outside and is shown as text; the page runs no
// script and loads nothing.
void TWebEngineView::ShowFailurePage(const QUrl& url, TTlsRefusal refusal) {
    FFailedUrl = url;
    QString address = url.toDisplayString(QUrl::RemovePassword);
    // An address may be megabytes long; the page must stay small enough to be shown.
    if (address.size() > kShownAddressChars)
        address = address.left(kShownAddressChars) + QStringLiteral("…");
    address = address.toHtmlEscaped();
    setHtml(
        QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'\"><title>ページを表示できません</title></head>"
                       "<body style=\"font-family: sans-serif; margin: 2em;\">"
                       "<h1 style=\"font-size: 1.3em;\">ページを表示できませんでした。</h1>"
                       "<p id=\"address\" style=\"word-break: break-all;\">") +
            address + QStringLiteral("</p>") +
            (refusal == TTlsRefusal::None
                 ? QString()
                 : QStringLiteral("<p id=\"reason\">") +
                       FHost->RefusalText(refusal).toHtmlEscaped().replace(QStringLiteral("\r\n"),
                                                                           QStringLiteral("<br>")) +
                       QStringLiteral("</p>")) +
            QStringLiteral("<p id=\"retry\">") + FHost->RetryHint().toHtmlEscaped() +
            QStringLiteral("</p></body></html>"),
        kFailurePageBase);
}

QVariant TWebEngineView::RunScript(const QString& script, int waitMs) {
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    auto result = std::make_shared<QVariant>();
    QPointer<QEventLoop> waiting(&loop);
    page()->runJavaScript(script, [result, waiting](const QVariant& value) {
        *result = value;
        if (waiting)
            waiting->quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *result;
}

// The engine's own widgets would take dropped files and open them: the host gives them none.
void TWebEngineView::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(event->child());
        widget->setAcceptDrops(false);
        widget->setAccessibleName(accessibleName());
        widget->installEventFilter(this);
    }
    QWebEngineView::childEvent(event);
}

bool TWebEngineView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true;
    default:
        return QWebEngineView::eventFilter(watched, event);
    }
}

} // namespace

extern "C" Q_DECL_EXPORT TBrowserEngine* QxCreateBrowserEngine(QWidget* parent,
                                                               TBrowserHost* host) {
    return new TWebEngineView(parent, host);
}
