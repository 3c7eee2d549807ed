/*
 * Shows a modal, frameless progress window with two rows, fetching the list and checking each
 * product, while the refresh itself runs on the same thread. Showing the dialog arms a timer; its
 * first tick calls the Refresh callback, whose progress handlers redraw the icons and bars, and
 * the result then closes the dialog. Refresh has to be set before that tick, or the fetch is shown
 * as failed. Because the work blocks the event loop, the drawing code forces its own painting.
 */
#include "inventory/ui/FormLoading.h"

#include "common/ui/ImageLists.h"
#include "inventory/SoftList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

namespace {

constexpr int kWidth = 397;
constexpr int kHeight = 115;
constexpr int kRightGap = 23;

// The values are picture indexes into imlLoading, so they must follow the order of that image
// list.
enum TStepIcon { siWaiting = 0, siWorking = 1, siDone = 2, siFailed = 3 };

} // namespace

TfrmLoading::TfrmLoading(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmLoading"));
    setWindowTitle(QStringLiteral("Now Loading..."));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kWidth, kHeight);
    Panel1->setAutoFillBackground(true);
    // Labels, images and bars are children of Panel1, which deletes them with itself.
    const auto label = [this](const char* name, const QString& text, int top) {
        auto* l = new QLabel(text, Panel1);
        l->setObjectName(QString::fromLatin1(name));
        QFont font = l->font();
        font.setPixelSize(12);
        l->setFont(font);
        // 397 - 23 - 67 leaves 307 pixels, the same width as the bars below.
        l->setGeometry(67, top, kWidth - kRightGap - 67, 23);
        return l;
    };
    const auto image = [this](const char* name, int top) {
        auto* l = new QLabel(Panel1);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(20, top, 37, 37);
        return l;
    };
    const auto bar = [this](const char* name, int top) {
        auto* b = new QProgressBar(Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setTextVisible(false);
        b->setRange(0, 100);
        b->setValue(0);
        b->setGeometry(67, top, kWidth - kRightGap - 67, 15);
        return b;
    };
    Image1 = image("Image1", 16);
    Image2 = image("Image2", 64);
    Label1 = label("Label1", QStringLiteral("ソフト一覧の取得"), 16);
    Label2 = label("Label2", QStringLiteral("存在チェック"), 64);
    pbSoftList = bar("pbSoftList", 38);
    pbSoftCheck = bar("pbSoftCheck", 86);
    timStarting = new QTimer(this);
    timStarting->setObjectName(QStringLiteral("timStarting"));
    // The delay lets the window appear and paint before the work occupies the thread.
    timStarting->setInterval(350);
    timStarting->setSingleShot(false);
    connect(timStarting, &QTimer::timeout, this, &TfrmLoading::timStartingTimer);
    resize(kWidth, kHeight);
}

void TfrmLoading::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Escape would close the dialog; it has no close control and ends only when its work ends.
void TfrmLoading::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void TfrmLoading::FormActivate() {
    // The work runs once per showing, however often the dialog is activated meanwhile.
    if (FWorkStarted)
        return;
    // Stays set until the work has ended, so a further show event in between does not arm the
    // timer again.
    FWorkStarted = true;
    DrawStepImage(Image1, siWaiting);
    DrawStepImage(Image2, siWaiting);
    timStarting->start();
    // The size is fixed before centring, as the frame geometry read below depends on it.
    setFixedSize(Panel1->size());
    if (parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmLoading::DrawStepImage(QLabel* image, int iconIndex) {
    QPixmap bitmap = PictureCanvas(image->size());
    // Fills with the panel's colour so that transparent parts of the icon blend into it.
    bitmap.fill(Panel1->palette().color(Panel1->backgroundRole()));
    QPainter painter(&bitmap);
    painter.drawPixmap(0, 0, ImageListPicture(TImageList::imlLoading, iconIndex));
    painter.end();
    image->setPixmap(bitmap);
    // Paints at once; a queued update would wait for the event loop, which the running work holds
    // up.
    image->repaint();
}

void TfrmLoading::ShowStep(int step, int state) {
    QLabel* image = step == TSoftListProgress::Fetch ? Image1 : Image2;
    QProgressBar* bar = step == TSoftListProgress::Fetch ? pbSoftList : pbSoftCheck;
    switch (state) {
    case TSoftListProgress::Working:
        DrawStepImage(image, siWorking);
        break;
    case TSoftListProgress::Done:
        DrawStepImage(image, siDone);
        // The fetch reports no progress in between, so its bar jumps from 0 to 100 here. A failed
        // step leaves its bar where it stood.
        bar->setValue(bar->maximum());
        break;
    default:
        DrawStepImage(image, siFailed);
        break;
    }
}

void TfrmLoading::ShowDetect(int index, int count) {
    // Indexes run from 0 to count - 1, so with 5 products the range is 0 to 4 and the last one
    // fills the bar. qMax keeps the upper end from becoming -1 for a count of 0.
    pbSoftCheck->setRange(0, qMax(0, count - 1));
    pbSoftCheck->setValue(index);
    // The detection runs on this thread: the dialog is painted between the products.
    QApplication::processEvents();
}

void TfrmLoading::timStartingTimer() {
    // Stopped before anything else: the timer repeats, and processEvents in ShowDetect would
    // deliver its next tick and start a second refresh inside the first.
    timStarting->stop();
    TSoftListProgress progress;
    progress.OnStep = [this](TSoftListProgress::TStep step, TSoftListProgress::TStepState state) {
        ShowStep(step, state);
    };
    progress.OnDetect = [this](int index, int count) { ShowDetect(index, count); };
    bool refreshed = false;
    if (Refresh) {
        refreshed = Refresh(progress);
    } else {
        ShowStep(TSoftListProgress::Fetch, TSoftListProgress::Working);
        ShowStep(TSoftListProgress::Fetch, TSoftListProgress::Failed);
    }
    // Cleared before the dialog closes, so showing it again starts a new refresh.
    FWorkStarted = false;
    done(refreshed ? QDialog::Accepted : kAbort);
}
