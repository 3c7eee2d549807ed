#pragma once

#include "pages/FormBrowser.h"
#include "pages/ui/BrowserEngine.h"

#include <QJsonArray>
#include <QUrl>
#include <QVariant>
#include <QWidget>

// The embedded browser of every web page of the tool. The host decides about the border and
// the scroll bars, whether the page may raise dialogs of the browser's own (Silent), and takes
// no dropped files for it; the browser keeps its own context menu. DOM work is a script called
// with its values as JSON data. The engine's page (library qxbrowser, BrowserEngine.h) is made
// when the browser is first shown or used, so that a window shows its other controls first.
class ToWebBrowserEx : public QWidget, public TFormBrowser, private TBrowserHost {
    Q_OBJECT
public:
    explicit ToWebBrowserEx(QWidget* owner);
    ~ToWebBrowserEx() override;

    // The address of the page shown; empty before the first navigation.
    QUrl url() const;

    // No border is drawn either way; the value is kept for the owner.
    bool Show3DBorder() const { return FShow3DBorder; }
    void SetShow3DBorder(bool value) { FShow3DBorder = value; }
    bool ShowScrollBars() const { return FShowScrollBars; }
    void SetShowScrollBars(bool value);
    // No alert, confirmation, prompt or file chooser of the page's own.
    bool Silent() const override { return FSilent; }
    void SetSilent(bool value) { FSilent = value; }

    void Navigate(const QString& url);
    // Through the page's history; nothing before the first page.
    void back();
    void forward();

    // The last line of the page shown when a page cannot be loaded: how to try again.
    QString RetryHint() const override { return FRetryHint; }
    void SetRetryHint(const QString& value) { FRetryHint = value; }

    // Runs "function" (a JavaScript function expression) with arguments passed as JSON data
    // and returns its result; waits for it while serving events, at most a few seconds, and
    // gives an invalid value when no result came.
    QVariant CallScript(const QString& function, const QJsonArray& arguments);

    bool FillAndSubmit(const TFieldValues& values, const QString& submitId) override;
    bool ReadValue(const QString& id, QString& value) override;

Q_SIGNALS:
    // A document has finished loading; url is where it ended up. A navigation that failed
    // without a page of the server's (no connection, no such host, ...) completes with the
    // tool's own page, at "about:blank", after NavigateFailed.
    void DocumentComplete(const QUrl& url);
    // A navigation to url failed without a page of the server's: the tool's page says so.
    void NavigateFailed(const QUrl& url);
    // Command 1 is "go forward", command 2 "go back"; enable says whether it can be done now.
    void CommandStateChange(int command, bool enable);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // False when the engine's library cannot be loaded; the browser then shows why.
    bool EnsurePage();
    QVariant RunScript(const QString& script, int waitMs);

    bool ProxyCredentials(QString& user, QString& password) override;
    QString RefusalText(TTlsRefusal refusal) const override { return TlsRefusalMessage(refusal); }
    void EngineDocumentComplete(const QUrl& url) override { Q_EMIT DocumentComplete(url); }
    void EngineNavigateFailed(const QUrl& url) override { Q_EMIT NavigateFailed(url); }
    void EngineCommandStateChange(int command, bool enable) override {
        Q_EMIT CommandStateChange(command, enable);
    }

    bool FShow3DBorder = true;
    bool FShowScrollBars = true;
    bool FSilent = false;
    bool FPageMade = false;
    TBrowserEngine* FEngine = nullptr; // a child control; none before the first page
    QString FRetryHint = QStringLiteral("インターネットへの接続を確認してください。");
};
