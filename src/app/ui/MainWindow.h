#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class QAbstractButton;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class TDispURLList;
class TDispURLPage;
class TInfoPages;
class TInquiryPanel;
class TSendMessage;
class ToWebBrowserEx;
class TSoftElement;
class TStartupSequence;
class TUpdateArea;
class TUpdateView;
class TUpdate;

// The main window "TfrmUpdateMain": a bar of large buttons on the left chooses what the area
// to its right shows — the maker's information page, the update panel with its product page
// and update page, the inquiry panel, or an information page from the server's list. It owns
// the update manager, which loads the local state when the window is made and saves it when
// the window goes. The update panel is a part of its own (TUpdateArea), and so are the start-up
// sequence (TStartupSequence) and the information pages (TInfoPages); the window makes its parts,
// navigates and asks before closing.
class TfrmUpdateMain : public QWidget {
    Q_OBJECT
public:
    TfrmUpdateMain();
    ~TfrmUpdateMain() override;

    TUpdate* Update() const { return FUpdate.get(); }
    TUpdateView* View() const;
    QWidget* CurrentPanel() const { return FCurrentPanel; }

    // Brings the window to the front for a second copy of the tool.
    void RaiseForSecondInstance();

    void ShowLevelCaption();
    // The product panels rebuilt from the product list as it stands.
    void RefreshSoftPanels(TSoftElement* element);

    // The start-up sequence runs on the window's first activation after this call, and never
    // again; the program arms it, windows made for other purposes stay quiet.
    void RunStartupOnFirstActivation();

    // The information panel's browser goes to the support-pages server's information page, the
    // inquiry panel's hidden browser to the update server's inquiry form.
    void LoadInfoPage();
    void LoadInquiryForm();
    // One left-bar button and one page panel per entry of the page list, below btnSend.
    void CreateInfoPageButtons();
    TDispURLList* URLList() const;
    const QList<TDispURLPage*>& Pages() const;
    TInquiryPanel* InquiryPanel() const { return FInquiryPanel; }
    TSendMessage* SendMessage() const { return FSendMessage.get(); }

    // The inquiry panel's share of dropped files: its attachment list takes them.
    void HandleDroppedFiles(const QStringList& files);

Q_SIGNALS:
    // Files dropped on the inquiry panel, for its attachment list.
    void FilesDropped(const QStringList& files);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnWebDisplayClick(QAbstractButton* sender);
    void actOptionExecute();
    void actBravikExecute();
    void timNewUpdateExecuteTimer();
    void CreateUpdate();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void BuildLeftBar();
    void CheckLeftButton(QAbstractButton* button);
    void BuildActions();
    QAction* NewAction(const char* name, const QString& category, const QString& caption,
                       const QString& hint, int image);

    // Controls and actions, named as the windows' descriptions name them; the update area's
    // own are its own (TUpdateArea), tests and tools find every one by its object name.
    QScrollArea* sbLeft;
    QPushButton* btnOption;
    QToolButton* btnInfo;
    QToolButton* btnUpdate;
    QPushButton* btnBravik;
    QToolButton* btnSend;
    // The left bar's speed buttons (btnInfo, btnUpdate, btnSend, then the page buttons), of
    // which exactly one looks pressed.
    QList<QAbstractButton*> FLeftButtons;
    QWidget* pnlInfo;
    QWidget* pnlSend;
    ToWebBrowserEx* oWebBrowserEx1;
    ToWebBrowserEx* wbSendMessage;
    QTimer* timNewUpdateExecute;

    QAction* actOption;
    QAction* actUpdateGetSoftlist;
    QAction* actBravik;
    QAction* actSendAttachAdd;
    QAction* actSendAttachDelete;
    QAction* actSendExecute;
    QAction* actUpdateGetFileList;
    QAction* actUpdateExecute;
    QAction* actUpdateAbort;

    std::unique_ptr<TUpdate> FUpdate;
    TUpdateArea* FUpdateArea = nullptr;
    // Works the window's parts from the first activation on.
    friend class TStartupSequence;
    TStartupSequence* FStartup = nullptr;
    std::unique_ptr<TInfoPages> FInfoPages;
    std::unique_ptr<TSendMessage> FSendMessage;
    TInquiryPanel* FInquiryPanel = nullptr;
    QWidget* FCurrentPanel = nullptr;
    bool FShown = false;
    bool FStartupArmed = false;
};
