#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class TDispURLList;
class TDispURLPage;
class TInfoPages;
class TInquiryPanel;
class TSendMessage;
class ToWebBrowserEx;
class TFileGrid;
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
    void AliasUpdateControls();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void BuildLeftBar();
    void CheckLeftButton(QAbstractButton* button);
    void BuildActions();
    QAction* NewAction(const char* name, const QString& category, const QString& caption,
                       const QString& hint, int image);

public:
    // Controls and actions, named as the windows' descriptions name them; those from Image2 to
    // lblRunResult belong to the update area and are only named here.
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
    QWidget* pnlUpdate;
    QWidget* pnlSend;
    ToWebBrowserEx* oWebBrowserEx1;
    ToWebBrowserEx* wbSendMessage;
    QLabel* Image2;
    QLabel* Image3;
    QStackedWidget* pgUpdate;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QPushButton* BitBtn1;
    QScrollArea* sbSoftList;
    QLabel* imgSoftDisable;
    QLabel* lblFileListInfo;
    TFileGrid* grdFileList;
    QPushButton* btnUpdateExecute;
    QPushButton* btnUpdateAbort;
    QLabel* lblUpdateAborting;
    QLabel* lblAlreadyNew;
    // What the last update run did, shown from its end until the user's next action there.
    QLabel* lblRunResult;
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

private:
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
