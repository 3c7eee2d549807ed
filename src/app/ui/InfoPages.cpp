/*
 * Turns the page list into left-bar buttons and hidden pages in the same order, so that a button's
 * tag leads to its page. The list is filled through URLList() and OnButtonMade is set before
 * CreateInfoPageButtons runs; an empty list makes nothing, and a second call would add every entry
 * again.
 */
#include "app/ui/InfoPages.h"

#include "app/ui/WindowParts.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"

#include <QGridLayout>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPageButtonPitch = 47;
constexpr int kPageButtonGap = 6;

} // namespace

TInfoPages::TInfoPages(QWidget* bar, QAbstractButton* below, QWidget* client)
    : FBar(bar), FBelow(below), FClient(client), FURLList(std::make_unique<TDispURLList>()) {}

// Frees the page list only; the buttons and pages belong to their Qt parents.
TInfoPages::~TInfoPages() = default;

void TInfoPages::CreateInfoPageButtons(const QString& userID, const QString& password) {
    // The cast is unchecked: the client must already have a QGridLayout, whose cell (0, 0) all
    // pages share.
    auto* stack = static_cast<QGridLayout*>(FClient->layout());
    for (int a = 0; a < FURLList->Count(); ++a) {
        const TDispURLElement& element = *FURLList->Items(a);
        // With the inquiry button at 220 and 41 high, the first button lands at 220 + 41 + 6 =
        // 267, the second at 314.
        const int top = FBelow->y() + FBelow->height() + a * kPageButtonPitch + kPageButtonGap;
        auto* button = new QToolButton(FBar);
        button->setObjectName(QStringLiteral("btnPage%1").arg(a));
        button->setText(QStringLiteral("　") + element.Caption());
        button->setGeometry(FBelow->x(), top, FBelow->width(), FBelow->height());
        button->setCheckable(true);
        WindowParts::LeftBarAccessible(button);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(ImageListIcon(TImageList::imlIcon24, 6));
        button->setIconSize(ImageListSize(TImageList::imlIcon24));
        // Tags 0 to 2 are the window's own panels; btnWebDisplayClick subtracts 3 to index
        // Pages().
        SetTag(button, a + 3);
        SetHint(button, element.Hint());
        if (OnButtonMade)
            OnButtonMade(button);
        // Tab goes down the left bar: the page buttons come right after the one above them.
        QWidget::setTabOrder(FButtons.isEmpty() ? static_cast<QWidget*>(FBelow) : FButtons.last(),
                             button);
        FButtons.append(button);
        button->show();
        // The scroll area does not resize the bar, so it grows here, to 267 + 41 + 10 = 318 for
        // the first button.
        FBar->resize(FBar->width(), std::max(FBar->height(), top + FBelow->height() + 10));

        auto* page = new TDispURLPage(element, FClient, userID, password);
        stack->addWidget(page, 0, 0);
        page->hide();
        FPages.append(page);
        // Named for screen readers as they were made: the button by its caption without the
        // padding blank, the page's navigation buttons by their hints.
        button->setAccessibleName(AccessibleNameOf(button->text(), element.Hint()));
        NameControlsForAccessibility(page);
    }
    if (FURLList->DroppedCount() > 0)
        std::fprintf(stderr,
                     "QXSupportTool: the page list holds %d pages; the left bar shows the first %d "
                     "by their order\n",
                     FURLList->Count() + FURLList->DroppedCount(), FURLList->Count());
}
