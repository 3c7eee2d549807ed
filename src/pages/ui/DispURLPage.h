#pragma once

#include "pages/DispURL.h"

#include <QWidget>

class QToolButton;
class ToWebBrowserEx;

// The page panel of one information page: a bar with home, back and forward buttons over the
// page's browser, and the automatic login where the page list asks for one.
class TDispURLPage : public QWidget {
    Q_OBJECT
public:
    // Builds the panel, hidden and not yet navigated, on the owner (the main window's content
    // area). The user ID and password are copied now.
    TDispURLPage(const TDispURLElement& element, QWidget* owner, const QString& userID,
                 const QString& password);

    bool LoginDone() const { return FLoginDone; }

    // The browser goes to the page's address.
    void ShowHome();
    void HomeClick();
    void BackClick();
    void ForwardClick();
    void BrowserCommandStateChange(int command, bool enable);
    // The automatic login: once per page, only on the page's own site, inputs matched by their
    // exact type and name, submitted only after both were written.
    void BrowserDocumentComplete(const QUrl& url);

    QWidget* FToolPanel;
    QToolButton* FHomeButton;
    QToolButton* FBackButton;
    QToolButton* FForwardButton;
    ToWebBrowserEx* FBrowser;

private:
    TDispURLElement FElement;
    bool FLoginDone = false;
    QString FUserID;
    QString FPassword;
};
