/*
 * Builds one information page's panel and drives its browser. The constructor wires three
 * navigation buttons to the browser and hides the panel; nothing loads until ShowHome or the home
 * button navigates to the entry's address. The browser's command signals then switch the back and
 * forward buttons. For an entry with automatic login, each finished document is also offered to
 * the login step, which stops once a form has been found to submit.
 */
#include "pages/ui/DispURLPage.h"

#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "pages/ui/WebBrowserEx.h"

#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Buttons are 34 high and start at 1, which leaves one pixel free above and below them.
constexpr int kBarHeight = 36;

// Navigation glyphs hold the normal picture in their left half, the disabled one in the right.
QIcon TwoStateGlyph(int index) {
    const QPixmap both = ImageListPicture(TImageList::imlBrowserIcon, index);
    const int half = both.width() / 2;
    QIcon icon;
    icon.addPixmap(both.copy(0, 0, half, both.height()), QIcon::Normal);
    icon.addPixmap(both.copy(half, 0, half, both.height()), QIcon::Disabled);
    return icon;
}

QToolButton* NavigationButton(const char* name, const QString& hint, int left, int glyph,
                              QWidget* bar) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 1, 34, 34);
    button->setAutoRaise(true);
    button->setIcon(TwoStateGlyph(glyph));
    const QSize glyphs = ImageListSize(TImageList::imlBrowserIcon);
    // The list's size spans both states, so the button's icon is half as wide: a 48 by 24 picture
    // gives a 24 by 24 icon.
    button->setIconSize({glyphs.width() / 2, glyphs.height()});
    SetHint(button, hint);
    return button;
}

} // namespace

// The element is copied, so the panel does not depend on the page list staying loaded.
TDispURLPage::TDispURLPage(const TDispURLElement& element, QWidget* owner, const QString& userID,
                           const QString& password)
    : QWidget(owner), FElement(element), FUserID(userID), FPassword(password) {
    setObjectName(QStringLiteral("FPagePanel"));
    FToolPanel = new QWidget(this);
    FToolPanel->setObjectName(QStringLiteral("FToolPanel"));
    FToolPanel->setFixedHeight(kBarHeight);
    FHomeButton = NavigationButton("FHomeButton", QStringLiteral("ホーム"), 10, 0, FToolPanel);
    FBackButton = NavigationButton("FBackButton", QStringLiteral("前へ"), 80, 1, FToolPanel);
    FForwardButton = NavigationButton("FForwardButton", QStringLiteral("次へ"), 150, 2, FToolPanel);
    // There is no history before the first page; BrowserCommandStateChange enables these two once
    // the engine reports a change.
    FBackButton->setEnabled(false);
    FForwardButton->setEnabled(false);
    FBrowser = new ToWebBrowserEx(this);
    FBrowser->setObjectName(QStringLiteral("FBrowser"));
    FBrowser->SetShow3DBorder(false);
    FBrowser->SetSilent(true);
    FBrowser->SetRetryHint(QStringLiteral("ホームボタンを押すと、もう一度読み込みます。"));
    // Set before the browser is first shown or used, because the engine's view copies this name
    // when it is constructed.
    FBrowser->setAccessibleName(FElement.Caption());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FToolPanel);
    layout->addWidget(FBrowser, 1);

    connect(FHomeButton, &QToolButton::clicked, this, &TDispURLPage::HomeClick);
    connect(FBackButton, &QToolButton::clicked, this, &TDispURLPage::BackClick);
    connect(FForwardButton, &QToolButton::clicked, this, &TDispURLPage::ForwardClick);
    connect(FBrowser, &ToWebBrowserEx::CommandStateChange, this,
            &TDispURLPage::BrowserCommandStateChange);
    // Without automatic login the signal stays unconnected, so the user ID and password never
    // reach a page's script.
    if (FElement.AutoLogin())
        connect(FBrowser, &ToWebBrowserEx::DocumentComplete, this,
                &TDispURLPage::BrowserDocumentComplete);
    // An explicit hide keeps the panel hidden when its owner is shown, which also keeps the
    // browser's show event from starting the engine early.
    hide();
}

void TDispURLPage::ShowHome() {
    FBrowser->Navigate(FElement.URL());
}

void TDispURLPage::HomeClick() {
    FBrowser->Navigate(FElement.URL());
}

void TDispURLPage::BackClick() {
    FBrowser->back();
}

void TDispURLPage::ForwardClick() {
    FBrowser->forward();
}

void TDispURLPage::BrowserCommandStateChange(int command, bool enable) {
    if (command == 1)
        FForwardButton->setEnabled(enable);
    else if (command == 2)
        FBackButton->setEnabled(enable);
}

void TDispURLPage::BrowserDocumentComplete(const QUrl& url) {
    if (FLoginDone)
        return;
    // The user ID and password go only into pages of the entry's own site.
    const QUrl home(FElement.URL());
    // The url is where the document ended up, so a redirect to another host gets no credentials.
    // The tool's failure page at "about:blank" fails the scheme test too, leaving the login open
    // for the next load.
    if (url.scheme().compare(home.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host().compare(home.host(), Qt::CaseInsensitive) != 0)
        return;
    // One walk over the inputs in document order; the flags belong to this document only. The
    // forms are submitted once the script has answered, as a navigation drops the answer.
    const QVariant submitted = FBrowser->CallScript(
        QStringLiteral(R"(function (userField, passwordField, userID, password) {
        var inputs = document.getElementsByTagName('INPUT');
        var userWritten = false, passwordWritten = false, forms = [];
        for (var i = 0; i < inputs.length; i++) {
            var input = inputs[i];
            if (input.type === 'text' && input.name === userField) {
                input.value = userID;
                userWritten = true;
            } else if (input.type === 'password' && input.name === passwordField) {
                input.value = password;
                passwordWritten = true;
            } else if (input.type === 'submit' && userWritten && passwordWritten && input.form) {
                forms.push(input.form);
            }
        }
        forms.forEach(function (form) {
            setTimeout(function () { HTMLFormElement.prototype.submit.call(form); }, 0);
        });
        return forms.length > 0;
    })"),
        QJsonArray{FElement.UserField(), FElement.PasswordField(), FUserID, FPassword});
    // True only says that a form was handed over for submission, not that the site accepted the
    // login. A page without both inputs, or with no submit input after them, answers false, and a
    // script that gave no result counts as false too; the next finished document is then tried.
    if (submitted.toBool())
        FLoginDone = true;
}
