#pragma once

#include "pages/FormBrowser.h"

#include <QJsonArray>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>

class QWebEngineLoadingInfo;

// The embedded browser of every web page of the tool. The host decides about the border and
// the scroll bars, whether the page may raise dialogs of the browser's own (Silent), and takes
// no dropped files for it; the browser keeps its own context menu. DOM work is a script called
// with its values as JSON data.
class ToWebBrowserEx : public QWebEngineView, public TFormBrowser {
    Q_OBJECT
public:
    explicit ToWebBrowserEx(QWidget* owner);

    // No border is drawn either way; the value is kept for the owner.
    bool Show3DBorder() const { return FShow3DBorder; }
    void SetShow3DBorder(bool value) { FShow3DBorder = value; }
    bool ShowScrollBars() const { return FShowScrollBars; }
    void SetShowScrollBars(bool value);
    // No alert, confirmation, prompt or file chooser of the page's own.
    bool Silent() const { return FSilent; }
    void SetSilent(bool value) { FSilent = value; }

    void Navigate(const QString& url);

    // The last line of the page shown when a page cannot be loaded: how to try again.
    const QString& RetryHint() const { return FRetryHint; }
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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void EnsurePage();
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void ShowFailurePage(const QUrl& url);
    QVariant RunScript(const QString& script, int waitMs);

    bool FShow3DBorder = true;
    bool FShowScrollBars = true;
    bool FSilent = false;
    bool FPageMade = false;
    bool FProxyAnswered = false; // this navigation has had the proxy's credentials
    QString FRetryHint = QStringLiteral("インターネットへの接続を確認してください。");
    QUrl FFailedUrl;
    int FFailurePagesPending = 0;
};
