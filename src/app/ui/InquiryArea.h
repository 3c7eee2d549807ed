#pragma once

#include <QWidget>
#include <memory>

class QAction;
class QMimeData;
class TInquiryPanel;
class TSendMessage;
class TUTSetting;
class ToWebBrowserEx;

// The main window's inquiry actions: the window makes them (they belong to its shortcut
// context), the inquiry panel runs them and the area switches the attachment ones.
struct TInquiryAreaActions {
    QAction* AttachAdd;
    QAction* AttachDelete;
    QAction* Execute;
};

// The main window's inquiry panel "pnlSend": the hidden browser of the inquiry form, the
// sending (TSendMessage), the panel's controls (TInquiryPanel), and the one place of the window
// that takes files dropped from the desktop.
class TInquiryArea : public QWidget {
    Q_OBJECT
public:
    TInquiryArea(TUTSetting& setting, const TInquiryAreaActions& actions, QWidget* parent);
    ~TInquiryArea() override;

    // The hidden browser goes to the update server's inquiry form.
    void LoadForm();
    // The panel as the left bar opens it: the machine report starts, the sender is shown, the
    // attachment actions come on.
    void Open();
    // Another panel is shown: the attachment actions go off.
    void Leave();

    TSendMessage* SendMessage() const { return FSendMessage.get(); }

Q_SIGNALS:
    // Files dropped on the panel; its attachment list takes them.
    void FilesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QStringList LocalFiles(const QMimeData* data);

    TUTSetting& FSetting;
    TInquiryAreaActions FActions;
    ToWebBrowserEx* wbSendMessage;
    std::unique_ptr<TSendMessage> FSendMessage;
    TInquiryPanel* FInquiryPanel;
};
