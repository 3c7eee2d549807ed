/*
 * Ties the inquiry form's hidden browser, the sending and the visible panel together and feeds
 * dropped files to the panel. The main window calls Open() when the panel is chosen and Leave() on
 * every left-bar click, so the attachment actions are on only while this panel is current.
 */
#include "app/ui/InquiryArea.h"

#include "inquiry/SendMessage.h"
#include "inquiry/ui/InquiryPanel.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

TInquiryArea::TInquiryArea(TUTSetting& setting, const TInquiryAreaActions& actions, QWidget* parent)
    : QWidget(parent), FSetting(setting), FActions(actions) {
    setObjectName(QStringLiteral("pnlSend"));
    setAcceptDrops(true);
    // The inquiry form's browser is never seen: one pixel, hidden, and silent.
    wbSendMessage = new ToWebBrowserEx(this);
    wbSendMessage->setObjectName(QStringLiteral("wbSendMessage"));
    wbSendMessage->setGeometry(0, 0, 1, 1);
    wbSendMessage->SetSilent(true);
    wbSendMessage->setAccessibleName(QStringLiteral("お問い合わせ"));
    wbSendMessage->setVisible(false);
    // Made after the browser and before the panel, because the panel is handed both.
    FSendMessage = std::make_unique<TSendMessage>(&FSetting, wbSendMessage);
    FInquiryPanel = new TInquiryPanel(this, wbSendMessage, FSendMessage.get(), &FSetting,
                                      FActions.AttachAdd, FActions.AttachDelete, FActions.Execute);
    FInquiryPanel->setObjectName(QStringLiteral("InquiryPanel"));
    connect(this, &TInquiryArea::FilesDropped, FInquiryPanel, &TInquiryPanel::HandleDroppedFiles);
    // The attachment actions belong to the panel, which is not shown at start.
    Leave();
}

// The sending goes first, then the panel and the browser with the widget.
TInquiryArea::~TInquiryArea() = default;

void TInquiryArea::LoadForm() {
    wbSendMessage->Navigate(FSetting.Servers.UpdateServer +
                            QStringLiteral("/~zizudor/verup_access7/toiawase.php3"));
}

void TInquiryArea::Open() {
    FSendMessage->PrepareMachineInfo();
    FActions.AttachAdd->setEnabled(true);
    FActions.AttachDelete->setEnabled(true);
    FInquiryPanel->ShowUserInfo();
}

// Insert and Delete are window-wide shortcuts of these actions; left enabled, they would act on
// the attachments while another panel is shown.
void TInquiryArea::Leave() {
    FActions.AttachAdd->setEnabled(false);
    FActions.AttachDelete->setEnabled(false);
}

// All or nothing: one address that is not a local file, such as a web link among three files,
// empties the whole result, and the drag is then refused.
QStringList TInquiryArea::LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

// Qt delivers a drop only after the drag was accepted here, so refused data never reaches
// dropEvent.
void TInquiryArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TInquiryArea::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT FilesDropped(files);
}
