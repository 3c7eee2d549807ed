#pragma once

#include "common/BaseList.h"

#include <QString>
#include <QStringView>

struct TServerAddresses;

// One information page of the main window's left bar, as the update server lists it.
class TDispURLElement : public TObject {
public:
    // Fills the seven fields from one reply line: caption, address, automatic login, name of the
    // user-ID input, name of the password input, order, hint; further fields are ignored.
    // False, with nothing changed, when the line has fewer than seven fields. Throws
    // EConvertError, with nothing changed, when the automatic login is no Boolean in text form
    // or the order no integer.
    bool ParseLine(QStringView line);

    const QString& Caption() const { return FCaption; }
    const QString& URL() const { return FURL; }
    bool AutoLogin() const { return FAutoLogin; }
    const QString& UserField() const { return FUserField; }
    const QString& PasswordField() const { return FPasswordField; }
    int Order() const { return FOrder; }
    const QString& Hint() const { return FHint; }

private:
    QString FCaption;
    QString FURL;
    bool FAutoLogin = false;
    QString FUserField;
    QString FPasswordField;
    int FOrder = 0;
    QString FHint;
};

// The information pages the update server lists, in the order of their buttons.
class TDispURLList : public TBaseObjectListClass {
public:
    TDispURLElement* Items(int index) const;

    // Replaces the list with the update server's page list, sorted by order. Of a longer list
    // only the first kMaxPages in that order are kept; DroppedCount() says how many more there
    // were. True also for a reply without a usable line. False with ErrorMessage() set when the
    // server cannot be reached, or when a line's automatic login or order does not convert (a
    // line past the bound too): then the list is left empty, so that no partial set of page
    // buttons can be built from it.
    bool LoadFromServer(const TServerAddresses& servers);

    // Ascending by order. The exchange sort decides the order of equal keys: the orders 1, 1, 0
    // of A, B, C give C, B, A.
    void SortByOrder();

    const QString& ErrorMessage() const { return FErrorMessage; }
    // Usable lines of the last load that were not kept, being past kMaxPages.
    int DroppedCount() const { return FDroppedCount; }

    // Each page is a left-bar button and a page panel with its browser on the main thread.
    // The maker's lists hold a handful of pages; fifty still fit a left bar that scrolls, while
    // a broken or hostile server could otherwise fill memory with up to the reply's 200,000
    // lines (about 43 KB a page in the window).
    static constexpr int kMaxPages = 50;

    static constexpr const char* kPath = "/~zizudor/verup_access7/dispbutton.php3";

private:
    // The pages of a fetched reply, as LoadFromServer states.
    bool ReadReply(QStringView text);

    QString FErrorMessage;
    int FDroppedCount = 0;
};
