#include "pages/ui/WebBrowserEx.h"

#include "common/RequestProxy.h"

#include <QAction>
#include <QAuthenticator>
#include <QChildEvent>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

constexpr int kScriptWaitMs = 10000;
// A longer value reaches the page in pieces of this many characters, one script call each: in
// one call the Base64 text of a large attachment takes longer than the script wait.
constexpr qsizetype kPieceChars = 1 << 20;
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

// The proxy of "Setting.ini", if any, for the pages too: the engine takes the application's
// proxy, with its credentials, for the requests it makes from then on.
void UseRequestProxy() {
    const TRequestProxy proxy = RequestProxy();
    if (!proxy.Configured())
        return;
    const QUrl address = QUrl::fromUserInput(proxy.Address);
    const QNetworkProxy wanted(QNetworkProxy::HttpProxy, address.host(),
                               static_cast<quint16>(address.port(8080)), proxy.User,
                               proxy.Password);
    if (QNetworkProxy::applicationProxy() != wanted)
        QNetworkProxy::setApplicationProxy(wanted);
}

// A page that asks its view whether it may raise dialogs.
class TSilentPage : public QWebEnginePage {
public:
    TSilentPage(ToWebBrowserEx* view) : QWebEnginePage(view), FView(view) {}

protected:
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (!FView->Silent())
            QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        return !FView->Silent() && QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value,
                          QString* result) override {
        return !FView->Silent() && QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override {
        if (FView->Silent())
            return {};
        return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    ToWebBrowserEx* FView;
};

} // namespace

ToWebBrowserEx::ToWebBrowserEx(QWidget* owner) : QWebEngineView(owner) {
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The first page starts the browser engine, which takes a good part of a second: it is made when
// the browser is first shown or used, so that a window can show its other controls before.
void ToWebBrowserEx::EnsurePage() {
    if (FPageMade)
        return;
    FPageMade = true;
    UseRequestProxy();
    StartEngineInJapanese();
    setPage(new TSilentPage(this));
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, FShowScrollBars);
    // The engine's own error page is English and offers what the tool does not (its own
    // reload): a page that cannot be loaded gets the tool's page instead.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page(), &QWebEnginePage::loadingChanged, this, &ToWebBrowserEx::LoadingChanged);
    // The proxy's credentials once per navigation: refused again, the load fails (407) instead
    // of asking for ever.
    connect(page(), &QWebEnginePage::loadStarted, this, [this] { FProxyAnswered = false; });
    connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                const TRequestProxy proxy = RequestProxy();
                if (FProxyAnswered || proxy.User.isEmpty()) {
                    *authenticator = QAuthenticator();
                    return;
                }
                FProxyAnswered = true;
                authenticator->setUser(proxy.User);
                authenticator->setPassword(proxy.Password);
            });
    QAction* back = pageAction(QWebEnginePage::Back);
    QAction* forward = pageAction(QWebEnginePage::Forward);
    connect(back, &QAction::changed, this,
            [this, back] { Q_EMIT CommandStateChange(2, back->isEnabled()); });
    connect(forward, &QAction::changed, this,
            [this, forward] { Q_EMIT CommandStateChange(1, forward->isEnabled()); });
}

void ToWebBrowserEx::LoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error status comes with the server's own page, which is shown as it is.
        if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            ++FFailurePagesPending;
            // Not inside the engine's notification. The failure page's own completion is the
            // document that completes this navigation.
            QMetaObject::invokeMethod(
                this, [this, url = info.url()] { ShowFailurePage(url); }, Qt::QueuedConnection);
            return;
        }
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (FFailurePagesPending > 0 && info.url() == kFailurePageBase) {
            --FFailurePagesPending;
            QMetaObject::invokeMethod(
                this, [this, url = FFailedUrl] { Q_EMIT NavigateFailed(url); },
                Qt::QueuedConnection);
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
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
            Q_EMIT DocumentComplete(url());
        },
        Qt::QueuedConnection);
}

// A short page of the tool's own: what failed, and how to try again. The address comes from
// outside and is shown as text; the page runs no script and loads nothing.
void ToWebBrowserEx::ShowFailurePage(const QUrl& url) {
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
            address + QStringLiteral("</p><p id=\"retry\">") + FRetryHint.toHtmlEscaped() +
            QStringLiteral("</p></body></html>"),
        kFailurePageBase);
}

void ToWebBrowserEx::showEvent(QShowEvent* event) {
    EnsurePage();
    QWebEngineView::showEvent(event);
}

void ToWebBrowserEx::SetShowScrollBars(bool value) {
    FShowScrollBars = value;
    if (FPageMade)
        settings()->setAttribute(QWebEngineSettings::ShowScrollBars, value);
}

void ToWebBrowserEx::Navigate(const QString& url) {
    EnsurePage();
    load(QUrl(url));
}

QVariant ToWebBrowserEx::CallScript(const QString& function, const QJsonArray& arguments) {
    // JSON is a subset of JavaScript: the arguments arrive as data, whatever they hold.
    return RunScript(
        QStringLiteral("(") + function + QStringLiteral(").apply(null, ") +
            QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) +
            QStringLiteral(");"),
        kScriptWaitMs);
}

QVariant ToWebBrowserEx::RunScript(const QString& script, int waitMs) {
    EnsurePage();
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

bool ToWebBrowserEx::FillAndSubmit(const TFieldValues& values, const QString& submitId) {
    const auto answeredTrue = [](const QVariant& answer) {
        return answer.typeId() == QMetaType::Bool && answer.toBool();
    };
    // A long value is first kept in the page piece by piece (null in its pair); a page that
    // is left or reloaded meanwhile loses the pieces and the fill below refuses.
    QJsonArray pairs;
    bool staging = false;
    for (const auto& [id, value] : values) {
        if (value.size() <= kPieceChars) {
            pairs.append(QJsonArray{id, value});
            continue;
        }
        if (!staging &&
            !answeredTrue(CallScript(
                QStringLiteral("function () { window.qxStagedValues = {}; return true; }"), {})))
            return false;
        staging = true;
        for (qsizetype at = 0; at < value.size(); at += kPieceChars)
            if (!answeredTrue(CallScript(QStringLiteral(R"(function (id, piece) {
                    var staged = window.qxStagedValues;
                    if (!staged) return false;
                    (staged[id] = staged[id] || []).push(piece);
                    return true;
                })"),
                                         QJsonArray{id, value.mid(at, kPieceChars)})))
                return false;
        pairs.append(QJsonArray{id, QJsonValue::Null});
    }
    // Every element is looked up before anything is written, so a page that lacks one is left
    // as it was. The form's own submit, not a control of the form that may hide it; it runs
    // once the script has answered, as a navigation under way drops the answer.
    return answeredTrue(CallScript(QStringLiteral(R"(function (pairs, submitId) {
        var staged = window.qxStagedValues || {};
        delete window.qxStagedValues;
        var elements = [], texts = [];
        for (var i = 0; i < pairs.length; i++) {
            var element = document.getElementById(pairs[i][0]);
            if (!element || !('value' in element)) return false;
            if (pairs[i][1] === null && !staged[pairs[i][0]]) return false;
            elements.push(element);
            texts.push(pairs[i][1] === null ? staged[pairs[i][0]].join('') : pairs[i][1]);
        }
        var submit = document.getElementById(submitId);
        if (!submit || !submit.form) return false;
        for (var i = 0; i < elements.length; i++) elements[i].value = texts[i];
        setTimeout(function () { HTMLFormElement.prototype.submit.call(submit.form); }, 0);
        return true;
    })"),
                                   QJsonArray{pairs, submitId}));
}

bool ToWebBrowserEx::ReadValue(const QString& id, QString& value) {
    const QVariant result = CallScript(QStringLiteral(R"(function (id) {
        var element = document.getElementById(id);
        return element && ('value' in element) ? String(element.value) : null;
    })"),
                                       QJsonArray{id});
    if (result.typeId() != QMetaType::QString)
        return false;
    value = result.toString();
    return true;
}

// The browser's own widgets would take dropped files and open them: the host gives them none.
void ToWebBrowserEx::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(event->child());
        widget->setAcceptDrops(false);
        widget->setAccessibleName(accessibleName());
        widget->installEventFilter(this);
    }
    QWebEngineView::childEvent(event);
}

bool ToWebBrowserEx::eventFilter(QObject* watched, QEvent* event) {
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
