#pragma once

#include <QList>
#include <QWidget>
#include <memory>

class QAction;
class QAbstractButton;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class TInfoPages;
class TInquiryArea;
class ToWebBrowserEx;
class TStartupSequence;
class TUpdateArea;
class TUpdate;

// The main window "TfrmUpdateMain": a bar of large buttons on the left chooses what the area
// to its right shows — the maker's information page, the update panel with its product page
// and update page, the inquiry panel, or an information page from the server's list. It owns
// the update manager, which loads the local state when the window is made and saves it when
// the window goes. The update panel is a part of its own (TUpdateArea), and so are the inquiry
// panel (TInquiryArea), the start-up sequence (TStartupSequence) and the information pages
// (TInfoPages); the window makes its parts in their order, navigates and asks before closing.
class TfrmUpdateMain : public QWidget {
    Q_OBJECT
public:
    TfrmUpdateMain();
    ~TfrmUpdateMain() override;

    // The update manager the window shows: its settings, lists and runs.
    TUpdate* Update() const { return FUpdate.get(); }

    // Brings the window to the front for a second copy of the tool.
    void RaiseForSecondInstance();

    // The start-up sequence runs on the window's first activation after this call, and never
    // again; the program arms it, windows made for other purposes stay quiet.
    void RunStartupOnFirstActivation();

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
    void ShowLevelCaption();
    // The information panel's browser goes to the support-pages server's information page.
    void LoadInfoPage();

    // Controls and actions, named as the windows' descriptions name them; the update area's
    // and the inquiry area's own are theirs. Tests and tools find each by its object name.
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
    ToWebBrowserEx* oWebBrowserEx1;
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
    TInquiryArea* FInquiryArea = nullptr;
    // Works the window's parts from the first activation on.
    friend class TStartupSequence;
    TStartupSequence* FStartup = nullptr;
    std::unique_ptr<TInfoPages> FInfoPages;
    QWidget* FCurrentPanel = nullptr;
    bool FShown = false;
    bool FStartupArmed = false;
};
