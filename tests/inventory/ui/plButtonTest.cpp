/*
 * Checks a custom button by painting it into images and by sending it mouse and key events. The
 * painting tests compare pixels with values worked out by hand, or with a caption drawn character
 * by character at computed positions. The others put the button on a form or dialog and check its
 * mask, its focus, its click handler and the result it gives the dialog. One setting, HasFocus,
 * links several of them: it decides whether a press takes the focus and shifts the face, and
 * whether Enter ends the dialog.
 */
#include "inventory/ui/plButton.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The face as the button paints it, on a plain image of its size.
QImage Face(TplButton& button) {
    // Calls PaintButton directly, so no window is needed. The magenta ground makes pixels the
    // button leaves out stand out in a comparison.
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    button.PaintButton(painter);
    return image;
}

// Takes the middle column, away from the sides, and drops the alpha byte so that the result can be
// compared with a plain RGB number.
QRgb Row(const QImage& image, int y) { return image.pixel(image.width() / 2, y) & 0xFFFFFF; }

TEST(PanelButton, GradientRowsFollowTheIntegerRule) {
    TplButton button;
    button.SetButtonStyle(bsFlatNoFrame);
    // A height of 63 gives 62 steps. At row 31 the channel has moved by 0x24 * 31 / 62 = 0x12, so
    // 0xE4 becomes 0xD2, and the last row has exactly the end colour.
    button.resize(200, 63);
    button.SetGradBeginColor(QColor(0xE4, 0xE4, 0xE4));
    button.SetGradEndColor(QColor(0xC0, 0xC0, 0xC0));
    // Without a caption the middle column shows the gradient alone.
    button.CaptionA().SetCaption(QString());
    const QImage face = Face(button);
    EXPECT_EQ(Row(face, 0), 0xE4E4E4u);
    EXPECT_EQ(Row(face, 31), 0xD2D2D2u);
    EXPECT_EQ(Row(face, 62), 0xC0C0C0u);

    // Channels move on their own: red falls, blue rises; the low byte of each row is kept.
    button.resize(50, 11);
    button.SetGradBeginColor(QColor(0xFF, 0x00, 0x10));
    button.SetGradEndColor(QColor(0x00, 0x00, 0xFF));
    const QImage two = Face(button);
    // Eleven rows give 10 steps. At row 3 red has fallen by 255 * 3 / 10 = 76 to 179, and blue has
    // risen by 239 * 3 / 10 = 71 to 87, with the fractions cut off.
    EXPECT_EQ(Row(two, 3), qRgb(0xFF - 0xFF * 3 / 10, 0, 0x10 + 0xEF * 3 / 10) & 0xFFFFFF);

    // One row leaves no steps to divide by, and the begin colour must be used.
    button.resize(50, 1);
    EXPECT_EQ(Row(Face(button), 0), 0xFF0010u);
}

// Where the button must put each character of an evenly spread caption, drawn by hand.
QImage EvenCaptionByHand(const TplButton& button, const QString& text, const std::vector<int>& xs,
                         int y) {
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(button.font());
    painter.setPen(button.palette().color(QPalette::WindowText));
    const QFontMetrics metrics(button.font());
    // Needs one position in xs for each character. The y passed in is the top of the text, while
    // drawText expects the baseline, so the ascent is added.
    for (int i = 0; i < text.size(); ++i)
        painter.drawText(xs[static_cast<size_t>(i)], y + metrics.ascent(), QString(text[i]));
    return image;
}

TEST(PanelButton, EvenCaptionSpreadsTheRemainderOverTheFirstGaps) {
    TplButton button;
    button.SetButtonStyle(bsFlatNoFrame);
    button.SetGradation(false);
    button.SetColor(Qt::white);
    const QFontMetrics metrics(button.font());
    const QString text = QStringLiteral("ABCD");
    const int left = 5;
    // Span = width - left - right - 4, ten pixels wider than the text: gap 3, remainder 1.
    button.resize(metrics.horizontalAdvance(text) + 10 + left + 4, 30);
    button.CaptionA().SetLeft(left);
    button.CaptionA().SetAlignment(taEven);
    button.CaptionA().SetCaption(text);
    const int top = (30 - metrics.height()) / 2 + 1;
    // The text starts two pixels in from the left margin, which is half of the 4 taken off the
    // span. The last character then ends two pixels before the right edge.
    std::vector<int> xs{left + 2};
    const int gaps[] = {4, 3, 3};
    for (int i = 0; i < 3; ++i)
        xs.push_back(xs.back() + metrics.horizontalAdvance(text[i]) + gaps[i]);
    EXPECT_EQ(Face(button), EvenCaptionByHand(button, text, xs, top));

    // Ten pixels narrower: the first gap shrinks by one more than the others.
    button.resize(metrics.horizontalAdvance(text) - 10 + left + 4, 30);
    std::vector<int> narrow{left + 2};
    // Integer division rounds towards zero: -10 / 3 is -3 with remainder -1, and the first gap
    // takes the remainder.
    const int tight[] = {-4, -3, -3};
    for (int i = 0; i < 3; ++i)
        narrow.push_back(narrow.back() + metrics.horizontalAdvance(text[i]) + tight[i]);
    EXPECT_EQ(Face(button), EvenCaptionByHand(button, text, narrow, top));
}

// A single character has no gaps to spread, so taEven must fall back to centring instead of
// dividing by zero gaps.
TEST(PanelButton, SingleCharacterCaptionIsCentredWhateverItsAlignment) {
    for (TplBtnAlignment alignment : {taCenter, taEven}) {
        SCOPED_TRACE(alignment);
        TplButton button;
        button.SetButtonStyle(bsFlatNoFrame);
        button.SetGradation(false);
        button.SetColor(Qt::white);
        button.resize(81, 30);
        // The left margin must not move the character. It is centred on the whole width, around 81
        // / 2 = 40.
        button.CaptionA().SetLeft(20);
        button.CaptionA().SetAlignment(alignment);
        button.CaptionA().SetCaption(QStringLiteral("W"));
        const QFontMetrics metrics(button.font());
        const int x = 81 / 2 - metrics.horizontalAdvance(QLatin1Char('W')) / 2;
        EXPECT_EQ(Face(button),
                  EvenCaptionByHand(button, QStringLiteral("W"), {x}, (30 - metrics.height()) / 2 + 1));
    }
}

TEST(PanelButton, RoundShapeFollowsResizeAndGoesWithARectangularStyle) {
    QWidget form;
    form.resize(300, 200);
    auto* button = new TplButton(&form);
    form.show(); // a hidden widget receives its resizes when shown
    button->resize(100, 40);
    // No style has been set yet, so the default one already has a rounded shape with a mask.
    ASSERT_FALSE(button->mask().isEmpty());
    EXPECT_FALSE(button->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(button->mask().contains(QPoint(50, 20)));
    EXPECT_FALSE(button->mask().contains(QPoint(150, 20)));

    button->resize(200, 60);
    // This point lies outside the old width of 100, so it is in the mask only if the mask was
    // rebuilt for the new size.
    EXPECT_TRUE(button->mask().contains(QPoint(150, 30)));
    EXPECT_FALSE(button->mask().contains(QPoint(0, 59)));
    EXPECT_TRUE(button->mask().contains(QPoint(195, 30)));

    button->SetButtonStyle(bsNormal);
    EXPECT_TRUE(button->mask().isEmpty());
    // A resize must not bring the mask back while the style is rectangular.
    button->resize(120, 30);
    EXPECT_TRUE(button->mask().isEmpty());
    button->SetButtonStyle(bsRoundRect);
    EXPECT_FALSE(button->mask().contains(QPoint(0, 29)));
    EXPECT_TRUE(button->mask().contains(QPoint(60, 15)));
}

// A caption and picture drawn on a pressed button, with and without HasFocus.
TEST(PanelButton, PressedShiftAndFocusOnlyWithHasFocus) {
    for (bool hasFocus : {true, false}) {
        SCOPED_TRACE(hasFocus);
        QDialog form;
        form.resize(200, 100);
        // Holds the focus at first, so that a press which takes it can be told from one that
        // doesn't.
        auto* other = new QWidget(&form);
        other->setFocusPolicy(Qt::StrongFocus);
        auto* button = new TplButton(&form);
        button->setGeometry(10, 10, 80, 30);
        button->SetButtonStyle(bsFlatNoFrame);
        button->SetGradation(false);
        button->SetColor(Qt::white);
        button->SetHasFocus(hasFocus);
        QPixmap dot(4, 4);
        dot.fill(Qt::black);
        button->Image().SetPicture({TplPicture::pkBitmap, dot});
        // The picture is 4 pixels high on a button of 30, so it starts at row (30 - 4) / 2 = 13.
        // With a left of 3, its first pixel is (3, 13), and (4, 14) when shifted.
        button->Image().SetLeft(3);
        button->CaptionA().SetCaption(QStringLiteral("X"));
        form.show();
        other->setFocus();
        QApplication::processEvents();
        const QImage released = Face(*button);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 15));
        EXPECT_EQ(button->hasFocus(), hasFocus);
        EXPECT_TRUE(button->Pressed());
        QImage pressed = Face(*button);
        if (hasFocus) {
            // Picture one pixel right and down: its old top-left is white, the shifted one black.
            EXPECT_EQ(released.pixel(3, 13) & 0xFFFFFF, 0u);
            EXPECT_EQ(pressed.pixel(3, 13) & 0xFFFFFF, 0xFFFFFFu);
            EXPECT_EQ(pressed.pixel(4, 14) & 0xFFFFFF, 0u);
        } else {
            // Without HasFocus the button still counts as pressed, but its face must not change at
            // all.
            EXPECT_EQ(pressed, released);
        }
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 15));
        EXPECT_FALSE(button->Pressed());
    }
}

TEST(PanelButton, ClickGivesTheDialogItsModalResult) {
    QDialog form;
    auto* button = new TplButton(&form);
    // A value that neither accepting nor rejecting a dialog gives, so it can only have come from
    // the button.
    button->SetModalResult(QDialog::Accepted + 10);
    int clicks = 0;
    button->OnClick = [&](TplButton*) { ++clicks; };
    form.show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.result(), QDialog::Accepted + 10);
    EXPECT_FALSE(form.isVisible());
}

TEST(PanelButton, EnterClicksTheFocusedButtonAndEscapeTheCancelButton) {
    QDialog form;
    auto* ok = new TplButton(&form);
    ok->SetModalResult(1);
    auto* cancel = new TplButton(&form);
    cancel->move(0, 40);
    cancel->SetModalResult(2);
    cancel->SetCancel(true);
    form.show();
    // Keyboard focus belongs to the active window, so the form is made active before setFocus.
    QApplication::setActiveWindow(&form);
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(form.result(), 1);

    form.show();
    QApplication::setActiveWindow(&form);
    ok->setFocus();
    // The key goes to ok, but the result must be that of cancel. A dialog's own handling of Escape
    // would give 0, so 2 shows that the button was clicked.
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_EQ(form.result(), 2);

    // Without HasFocus, Enter fires OnClick but leaves the dialog's result alone.
    form.show();
    QApplication::setActiveWindow(&form);
    // Clears the earlier result, so that a value set by Enter would be noticed.
    form.setResult(0);
    ok->SetHasFocus(false);
    ok->setFocus();
    int clicks = 0;
    ok->OnClick = [&](TplButton*) { ++clicks; };
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.result(), 0);
}

TEST(PanelButton, NewButtonShowsItsNameAtDefaultSize) {
    QWidget form;
    auto* button = new TplButton(&form);
    // The caption is never set here, so the button shows its object name.
    button->setObjectName(QStringLiteral("plButton1"));
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(button->size(), QSize(75, 26));
    EXPECT_EQ(button->CaptionA().Caption(), QStringLiteral("plButton1"));
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);

    auto* given = new TplButton(&form);
    given->setObjectName(QStringLiteral("plButton2"));
    // A caption set on purpose, even an empty one, must not be replaced by the name.
    given->CaptionA().SetCaption(QString());
    // A child added to a form that is already visible stays hidden until it is shown itself.
    given->show();
    QApplication::processEvents();
    EXPECT_TRUE(given->CaptionA().Caption().isEmpty());
}

TEST(PanelButton, OnlyBitmapsAndIconsStayAsPicture) {
    TplButton button;
    QPixmap pixels(8, 8);
    pixels.fill(Qt::red);
    button.Image().SetPicture({TplPicture::pkIcon, pixels});
    EXPECT_FALSE(button.Image().Picture().Empty());
    // A picture of another kind isn't merely refused: the icon set before it must be gone too.
    button.Image().SetPicture({TplPicture::pkOther, pixels});
    EXPECT_TRUE(button.Image().Picture().Empty());
}

TEST(PanelButton, CaptionTopEndsCentringUntilCentringIsAskedAgain) {
    TplButton button;
    button.resize(80, 40);
    button.CaptionA().SetCaption(QStringLiteral("A"));
    // Painting comes before each reading of a centred top, which depends on the button's height
    // and the font.
    Face(button);
    const int centred = button.CaptionTop();
    EXPECT_EQ(centred, (40 - QFontMetrics(button.font()).height()) / 2 + 1);
    button.SetCaptionTop(3);
    // Setting a top by hand switches centring off, otherwise the next painting would overwrite the
    // 3.
    EXPECT_FALSE(button.CaptionVertCenter());
    Face(button);
    EXPECT_EQ(button.CaptionTop(), 3);
    button.SetCaptionVertCenter(true);
    Face(button);
    EXPECT_EQ(button.CaptionTop(), centred);
}

} // namespace
