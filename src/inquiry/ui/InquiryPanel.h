#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QUrl;
class QWidget;
class TSendMessage;
class TplButton;
class TUTSetting;
class ToWebBrowserEx;

// The inquiry panel's controls and handlers: categories, subject, body, attachments, sender;
// validation, confirmation, the sending state while the hidden form browser submits, and the
// outcome read from the reply page.
class TInquiryPanel : public QObject {
    Q_OBJECT
public:
    // Builds the controls into pnlSend and takes over the three inquiry actions.
    TInquiryPanel(QWidget* pnlSend, ToWebBrowserEx* wbSendMessage, TSendMessage* sendMessage,
                  TUTSetting* setting, QAction* actSendAttachAdd, QAction* actSendAttachDelete,
                  QAction* actSendExecute);

    // The panel is being shown: the machine report starts, the sender fields are reloaded.
    void PrepareShow();
    void ShowUserInfo();
    void HandleDroppedFiles(const QStringList& files);

    void actSendAttachAddExecute();
    void actSendAttachDeleteExecute();
    void actSendExecuteExecute();
    void pmSendPopup();
    void sbSendMesageResize();
    void wbSendMessageDocumentComplete(const QUrl& url);

    // The paths of the attachment list, in display order.
    QStringList Attachments() const;
    bool Sending() const;

    // Milliseconds the main thread sleeps after submitting, as the reply cannot come sooner.
    static constexpr int kSendSleepMs = 3000;

    QScrollArea* sbSendMesage;
    QWidget* pnlSendDetail;
    QComboBox* cboBunrui1;
    QComboBox* cboBunrui2;
    QLineEdit* edtTitle;
    QPlainTextEdit* memBody;
    QPushButton* Button1;
    QTreeWidget* lvAddedFile;
    QLineEdit* edtUserID;
    QLineEdit* edtUserName;
    QLineEdit* edtEmail;
    QLabel* lblSending;
    TplButton* btnSending;
    QMenu* pmSend;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls(QWidget* pnlSend);
    void InputBoxEnter();
    void InputBoxExit();
    void LeaveSendingState();
    // Focuses the box (when given) and shows the message in an information box.
    void Refuse(QWidget* box, const QString& message);

    ToWebBrowserEx* wbSendMessage;
    TSendMessage* FSendMessage;
    TUTSetting* FSetting;
    QAction* actSendAttachAdd;
    QAction* actSendAttachDelete;
    QAction* actSendExecute;
};
