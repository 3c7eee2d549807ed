#pragma once

#include "common/TlsRefusal.h"

#include <QString>
#include <QUrl>
#include <QVariant>

class QWidget;

// The browser engine lives in a library of its own (qxbrowser), loaded when the first browser is
// shown or used: its libraries and the drawing context it shares with the windows would
// otherwise be made before any window of the tool can paint. These two interfaces are all the
// browser and the engine know of each other.

// What the engine asks of the browser that holds it.
class TBrowserHost {
public:
    // No alert, confirmation, prompt or file chooser of the page's own.
    virtual bool Silent() const = 0;
    // The last line of the page shown when a page cannot be loaded.
    virtual QString RetryHint() const = 0;
    // What that page says when the connection's security refused the page.
    virtual QString RefusalText(TTlsRefusal refusal) const = 0;
    // The proxy's credentials for this navigation; false when there are none to give.
    virtual bool ProxyCredentials(QString& user, QString& password) = 0;
    virtual void EngineDocumentComplete(const QUrl& url) = 0;
    virtual void EngineNavigateFailed(const QUrl& url) = 0;
    virtual void EngineCommandStateChange(int command, bool enable) = 0;

protected:
    ~TBrowserHost() = default;
};

// One page of the engine in its own control, a child of the browser's.
class TBrowserEngine {
public:
    virtual QWidget* Widget() = 0;
    virtual void SetShowScrollBars(bool value) = 0;
    virtual void Load(const QUrl& url) = 0;
    virtual QUrl Url() const = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    // Runs the script and waits for its result while serving events, at most waitMs; an
    // invalid value when no result came.
    virtual QVariant RunScript(const QString& script, int waitMs) = 0;

protected:
    ~TBrowserEngine() = default;
};

// The library's one entry: the engine's control as a child of parent, reporting to host.
using TCreateBrowserEngine = TBrowserEngine* (*)(QWidget* parent, TBrowserHost* host);
inline constexpr const char* kCreateBrowserEngineName = "QxCreateBrowserEngine";
