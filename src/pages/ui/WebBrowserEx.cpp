#include "pages/ui/WebBrowserEx.h"

#include "common/RequestProxy.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLibrary>
#include <QNetworkProxy>
#include <QOpenGLContext>
#include <QVBoxLayout>

// Qt's own drawing context that every other one shares with (QtGui exports it; the header is
// private).
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr int kScriptWaitMs = 10000;
// A longer value reaches the page in pieces of this many characters, one script call each: in
// one call the Base64 text of a large attachment takes longer than the script wait.
constexpr qsizetype kPieceChars = 1 << 20;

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

QOpenGLContext* gSharedContext = nullptr;

// The engine draws its pages in a context of its own that shares with the windows' through
// Qt's shared context. Qt makes that context with the application object when asked to
// (AA_ShareOpenGLContexts), which costs the first paint of every window a good part of its
// time; it is made here instead, before the first browser, and before any window draws with
// OpenGL (a window does once it holds a browser, and its context then shares with this one).
// As Qt does, the context is set even where it cannot be made (no OpenGL, as on the offscreen
// platform): the engine then draws without it.
void ShareDrawingContexts() {
    if (qt_gl_global_share_context())
        return;
    gSharedContext = new QOpenGLContext;
    gSharedContext->setFormat(QSurfaceFormat::defaultFormat());
    gSharedContext->create();
    qt_gl_set_global_share_context(gSharedContext);
    // Gone before the window system's connection, as Qt's own would be.
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete gSharedContext;
        gSharedContext = nullptr;
    });
}

// The engine's library: beside the program, else in the folder QX_BROWSER_ENGINE_DIR names (the
// tests, a program copied out of its build; the user's own environment, like LD_LIBRARY_PATH).
// No folder is built in, so an installed tool never loads code from a path it does not own.
// Loaded once and kept for the life of the process.
TCreateBrowserEngine EngineEntry() {
    static const TCreateBrowserEngine entry = []() -> TCreateBrowserEngine {
        ShareDrawingContexts();
        QStringList folders{QCoreApplication::applicationDirPath()};
        const QString named = qEnvironmentVariable("QX_BROWSER_ENGINE_DIR");
        if (!named.isEmpty())
            folders << named;
        for (const QString& folder : folders) {
            QLibrary library(folder + QStringLiteral("/qxbrowser"));
            if (auto create = reinterpret_cast<TCreateBrowserEngine>(
                    library.resolve(kCreateBrowserEngineName)))
                return create;
        }
        return nullptr;
    }();
    return entry;
}

} // namespace

ToWebBrowserEx::ToWebBrowserEx(QWidget* owner) : QWidget(owner) {
    setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ToWebBrowserEx::~ToWebBrowserEx() {
    // The engine reports to this object: it goes first.
    if (FEngine)
        delete FEngine->Widget();
}

// The first page starts the browser engine, which takes a good part of a second: it is made when
// the browser is first shown or used, so that a window can show its other controls before.
bool ToWebBrowserEx::EnsurePage() {
    if (FPageMade)
        return FEngine != nullptr;
    FPageMade = true;
    UseRequestProxy();
    const TCreateBrowserEngine create = EngineEntry();
    if (!create) {
        auto* missing = new QLabel(
            QStringLiteral("ブラウザーを読み込めませんでした。ツールを入れ直してください。"), this);
        missing->setObjectName(objectName() + QStringLiteral("Missing"));
        missing->setWordWrap(true);
        layout()->addWidget(missing);
        return false;
    }
    FEngine = create(this, this);
    QWidget* view = FEngine->Widget();
    FEngine->SetShowScrollBars(FShowScrollBars);
    layout()->addWidget(view);
    setFocusProxy(view);
    return true;
}

bool ToWebBrowserEx::ProxyCredentials(QString& user, QString& password) {
    const TRequestProxy proxy = RequestProxy();
    if (proxy.User.isEmpty())
        return false;
    user = proxy.User;
    password = proxy.Password;
    return true;
}

void ToWebBrowserEx::back() {
    if (FEngine)
        FEngine->Back();
}

void ToWebBrowserEx::forward() {
    if (FEngine)
        FEngine->Forward();
}

QUrl ToWebBrowserEx::url() const {
    return FEngine ? FEngine->Url() : QUrl();
}

void ToWebBrowserEx::showEvent(QShowEvent* event) {
    EnsurePage();
    QWidget::showEvent(event);
}

void ToWebBrowserEx::SetShowScrollBars(bool value) {
    FShowScrollBars = value;
    if (FEngine)
        FEngine->SetShowScrollBars(value);
}

void ToWebBrowserEx::Navigate(const QString& url) {
    if (EnsurePage())
        FEngine->Load(QUrl(url));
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
    return EnsurePage() ? FEngine->RunScript(script, waitMs) : QVariant();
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
