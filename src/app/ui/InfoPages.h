#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;
class TDispURLList;
class TDispURLPage;

// The main window's information pages from the server's page list: one left-bar button below
// the inquiry button and one page panel in the window's client area per entry (the list keeps
// TDispURLList::kMaxPages at most). The window makes the buttons part of its left bar
// (OnButtonMade) and shows the pages.
class TInfoPages {
public:
    // The buttons go on bar below the button below; the pages into client's stacking grid.
    TInfoPages(QWidget* bar, QAbstractButton* below, QWidget* client);
    ~TInfoPages();
    TInfoPages(const TInfoPages&) = delete;
    TInfoPages& operator=(const TInfoPages&) = delete;

    TDispURLList* URLList() const { return FURLList.get(); }
    const QList<TDispURLPage*>& Pages() const { return FPages; }

    // One button and one page per entry of the page list, the pages logged in with the account.
    // Pages the list did not keep, being past its bound, are named in a line on stderr.
    void CreateInfoPageButtons(const QString& userID, const QString& password);

    // A page button made, before it takes its place in the Tab order.
    std::function<void(QAbstractButton*)> OnButtonMade;

private:
    QWidget* FBar;
    QAbstractButton* FBelow;
    QWidget* FClient;
    std::unique_ptr<TDispURLList> FURLList;
    QList<TDispURLPage*> FPages;
    QList<QAbstractButton*> FButtons;
};
