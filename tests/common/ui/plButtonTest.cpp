/*
 * Checks how TplButton paints itself, shapes its mask and answers mouse, keys and property
 * changes. Paint tests have the button draw straight into an image through Face, then compare
 * chosen pixels, or the whole image with text drawn by hand. Tests that look for edges, text or
 * focus marks turn the gradient off, so the background is one known colour. Where focus, clicks or
 * masks matter, the button is a child of a form that owns it, and the form is shown before
 * anything is checked. FocusFaces packs that sequence into one call and returns both faces after
 * its dialog is gone.
 */
#include "common/ui/plButton.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The face as the button paints it, on a plain image of its size.
QImage Face(TplButton& button) {
    QImage image(button.size(), QImage::Format_RGB32);
    // Magenta is not a colour these tests expect, so a pixel the button leaves unpainted fails the
    // comparison instead of passing by chance.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // Painting directly needs no shown window, and the widget's mask does not clip the result, so
    // corners outside a round shape can be read as well.
    button.PaintButton(painter);
    return image;
}

// Samples the middle column. An RGB32 image reports alpha 0xFF for its pixels, so the top byte is
// cut off to allow comparison with plain 0xRRGGBB values.
QRgb Row(const QImage& image, int y) {
    return image.pixel(image.width() / 2, y) & 0xFFFFFF;
}

TEST(PanelButton, GradientRowsFollowTheIntegerRule) {
    TplButton button;
    // Without a frame the first and last rows belong to the gradient too. The empty caption set
    // below keeps text out of the sampled column.
    button.SetButtonStyle(bsFlatNoFrame);
    button.resize(200, 63);
    button.SetGradBeginColor(QColor(0xE4, 0xE4, 0xE4));
    button.SetGradEndColor(QColor(0xC0, 0xC0, 0xC0));
    button.CaptionA().SetCaption(QString());
    const QImage face = Face(button);
    EXPECT_EQ(Row(face, 0), 0xE4E4E4u);
    // The divisor is the height less one, so the last row gets exactly the end colour. Here 0xE4
    // is 228 and the channel falls by 36 over 62 steps: row 31 gives 228 - 36 * 31 / 62 = 210,
    // which is 0xD2.
    EXPECT_EQ(Row(face, 31), 0xD2D2D2u);
    EXPECT_EQ(Row(face, 62), 0xC0C0C0u);

    // Channels move on their own: red falls, blue rises; the low byte of each row is kept.
    button.resize(50, 11);
    button.SetGradBeginColor(QColor(0xFF, 0x00, 0x10));
    button.SetGradEndColor(QColor(0x00, 0x00, 0xFF));
    const QImage two = Face(button);
    // Integer division truncates the distance moved, not the final value: red is 255 - 76 = 179
    // and blue is 16 + 71 = 87. Rounding 76.5 or 71.7 to the nearest would give another colour.
    EXPECT_EQ(Row(two, 3), qRgb(0xFF - 0xFF * 3 / 10, 0, 0x10 + 0xEF * 3 / 10) & 0xFFFFFF);

    // With one row, height less one is zero and cannot serve as divisor; the row must show the
    // begin colour.
    button.resize(50, 1);
    EXPECT_EQ(Row(Face(button), 0), 0xFF0010u);
}

// Where the button must put each character of an evenly spread caption, drawn by hand.
QImage EvenCaptionByHand(const TplButton& button, const QString& text, const std::vector<int>& xs,
                         int y) {
    // The background, font and pen must match what the button uses, since callers compare whole
    // images and a single differing pixel fails.
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(button.font());
    painter.setPen(button.palette().color(QPalette::WindowText));
    const QFontMetrics metrics(button.font());
    // Takes one x per character, so xs must be at least as long as text. drawText expects a
    // baseline, hence the ascent is added to y, which is the top of the text.
    for (int i = 0; i < text.size(); ++i)
        painter.drawText(xs[static_cast<size_t>(i)], y + metrics.ascent(), QString(text[i]));
    return image;
}

TEST(PanelButton, EvenCaptionSpreadsTheRemainderOverTheFirstGaps) {
    TplButton button;
    button.SetButtonStyle(bsFlatNoFrame);
    // A plain white face equals the background that EvenCaptionByHand fills in.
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
    // Vertical centring puts the text one pixel below the exact middle: with a text height of 16
    // the top is (30 - 16) / 2 + 1 = 8.
    const int top = (30 - metrics.height()) / 2 + 1;
    std::vector<int> xs{left + 2};
    // Ten spare pixels over three gaps: 10 / 3 is 3, and the remainder of 1 goes to the first gap,
    // so 4 + 3 + 3 uses up all ten.
    const int gaps[] = {4, 3, 3};
    for (int i = 0; i < 3; ++i)
        xs.push_back(xs.back() + metrics.horizontalAdvance(text[i]) + gaps[i]);
    EXPECT_EQ(Face(button), EvenCaptionByHand(button, text, xs, top));

    // Ten pixels narrower: the first gap shrinks by one more than the others.
    button.resize(metrics.horizontalAdvance(text) - 10 + left + 4, 30);
    std::vector<int> narrow{left + 2};
    // Division truncates towards zero, so -10 / 3 is -3 with remainder -1. The characters overlap,
    // and the sum is again exact: -4 - 3 - 3 = -10.
    const int tight[] = {-4, -3, -3};
    for (int i = 0; i < 3; ++i)
        narrow.push_back(narrow.back() + metrics.horizontalAdvance(text[i]) + tight[i]);
    EXPECT_EQ(Face(button), EvenCaptionByHand(button, text, narrow, top));
}

TEST(PanelButton, SingleCharacterCaptionIsCentredWhateverItsAlignment) {
    // One character leaves no gap to divide the span by, so even spreading has to fall back to
    // centring.
    for (TplBtnAlignment alignment : {taCenter, taEven}) {
        SCOPED_TRACE(alignment);
        TplButton button;
        button.SetButtonStyle(bsFlatNoFrame);
        button.SetGradation(false);
        button.SetColor(Qt::white);
        button.resize(81, 30);
        // A left margin of 20 must have no effect: the expected x below is worked out from the
        // button's width alone.
        button.CaptionA().SetLeft(20);
        button.CaptionA().SetAlignment(alignment);
        button.CaptionA().SetCaption(QStringLiteral("W"));
        const QFontMetrics metrics(button.font());
        // Both halves are truncated separately: with an advance of 13 the result is 40 - 6 = 34,
        // the same as (81 - 13) / 2, but an advance of 12 gives 34 where a single division of 69
        // also gives 34.
        const int x = 81 / 2 - metrics.horizontalAdvance(QLatin1Char('W')) / 2;
        EXPECT_EQ(Face(button), EvenCaptionByHand(button, QStringLiteral("W"), {x},
                                                  (30 - metrics.height()) / 2 + 1));
    }
}

TEST(PanelButton, RoundShapeFollowsResizeAndGoesWithARectangularStyle) {
    QWidget form;
    form.resize(300, 200);
    // No style is set, so this also pins that a new button starts with a round shape. The form
    // deletes the button.
    auto* button = new TplButton(&form);
    form.show(); // a hidden widget receives its resizes when shown
    button->resize(100, 40);
    // An empty mask means an unshaped widget, and it contains no point, so the negative checks
    // below would pass for the wrong reason without this stop.
    ASSERT_FALSE(button->mask().isEmpty());
    EXPECT_FALSE(button->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(button->mask().contains(QPoint(50, 20)));
    EXPECT_FALSE(button->mask().contains(QPoint(150, 20)));

    button->resize(200, 60);
    // This point lay outside the 100 pixel wide shape, so it is found only if the mask was rebuilt
    // for the new size.
    EXPECT_TRUE(button->mask().contains(QPoint(150, 30)));
    EXPECT_FALSE(button->mask().contains(QPoint(0, 59)));
    EXPECT_TRUE(button->mask().contains(QPoint(195, 30)));

    button->SetButtonStyle(bsNormal);
    EXPECT_TRUE(button->mask().isEmpty());
    // Resizing must not bring the round mask back while a rectangular style is set.
    button->resize(120, 30);
    EXPECT_TRUE(button->mask().isEmpty());
    // The size changed while no mask was in place, so the new one has to be built from the current
    // 120 by 30.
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
        auto* other = new QWidget(&form);
        other->setFocusPolicy(Qt::StrongFocus);
        auto* button = new TplButton(&form);
        button->setGeometry(10, 10, 80, 30);
        button->SetButtonStyle(bsFlatNoFrame);
        button->SetGradation(false);
        button->SetColor(Qt::white);
        // HasFocus decides two things here: whether a press takes the keyboard focus, and whether
        // the picture moves while the button is down.
        button->SetHasFocus(hasFocus);
        QPixmap dot(4, 4);
        dot.fill(Qt::black);
        button->Image().SetPicture({TplPicture::pkBitmap, dot});
        button->Image().SetLeft(3);
        button->CaptionA().SetCaption(QStringLiteral("X"));
        form.show();
        // The focus starts on another control, so that the press itself has to move it if the
        // button is to end up with it.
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
            // The picture is 4 pixels high in a 30 pixel button, so its top is (30 - 4) / 2 = 13.
            // This pixel proves the move, because (4,14) is black both before and after it.
            EXPECT_EQ(pressed.pixel(3, 13) & 0xFFFFFF, 0xFFFFFFu);
            EXPECT_EQ(pressed.pixel(4, 14) & 0xFFFFFF, 0u);
        } else {
            // The whole face is compared, so neither a shift nor a focus mark may appear.
            EXPECT_EQ(pressed, released);
        }
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 15));
        EXPECT_FALSE(button->Pressed());
    }
}

// A palette whose edge colours can be told apart, and a face of another colour.
QPalette EdgePalette() {
    // The edge colours differ from each other and from both faces, so a swapped role shows up as a
    // wrong pixel.
    QPalette palette;
    palette.setColor(QPalette::Midlight, QColor(0xD0, 0x10, 0x10)); // light edge
    palette.setColor(QPalette::Light, QColor(0xF0, 0xF0, 0x20));    // highlight edge
    palette.setColor(QPalette::Dark, QColor(0x10, 0x90, 0x10));     // shadow edge
    palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x70));   // dark shadow edge
    palette.setColor(QPalette::Button, QColor(0x60, 0x60, 0xB0));   // the system's face
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}
// Differs from the palette's Button colour, which tells a face painted in the button's own colour
// from one painted in the system's. It has no alpha bits, to match the masked pixels.
const QRgb kFace = 0x30C0C0;

TEST(PanelButton, FramesDrawEachStylesEdges) {
    const QPalette palette = EdgePalette();
    const auto rgb = [&](QPalette::ColorRole role) { return palette.color(role).rgb() & 0xFFFFFF; };
    const QRgb light = rgb(QPalette::Midlight), highlight = rgb(QPalette::Light),
               shadow = rgb(QPalette::Dark), dark = rgb(QPalette::Shadow),
               face = rgb(QPalette::Button);
    // Colours of the outer ring's top/left and bottom/right sides, then of the inner ring's.
    struct TCase {
        const char* Name;
        TplButtonStyle Style;
        TplBtnFrameType Frame;
        bool Pressed;
        QRgb OuterTopLeft, OuterBottomRight, InnerTopLeft, InnerBottomRight;
    };
    // The pressed inner ring is a fixed grey that does not follow the palette, and the plain flat
    // style fills its inner ring with the palette's face, not the button's colour. Etched and bump
    // swap their two colours between the rings. The frameless row asks for a bump to show that the
    // frame type is then ignored.
    const TCase cases[] = {
        {"normal, raised", bsNormal, bffFlat, false, light, dark, highlight, shadow},
        {"normal, pressed", bsNormal, bffFlat, true, shadow, shadow, 0x808080, 0x808080},
        {"flat", bsFlat, bffFlat, false, shadow, shadow, face, face},
        {"flat, etched", bsFlat, bffEtched, false, shadow, highlight, highlight, shadow},
        {"flat, bump", bsFlat, bffBump, false, light, dark, dark, light},
        {"flat, no frame", bsFlatNoFrame, bffBump, false, kFace, kFace, kFace, kFace},
        {"round, no frame", bsRoundRectNoFrame, bffFlat, false, kFace, kFace, kFace, kFace},
    };
    const int w = 40, h = 20;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TplButton button;
        button.setPalette(palette);
        button.resize(w, h);
        button.SetButtonStyle(c.Style);
        button.SetFlatFrameType(c.Frame);
        button.SetGradation(false);
        button.SetColor(QColor::fromRgb(kFace));
        button.CaptionA().SetCaption(QString());
        if (c.Pressed)
            QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        // A press that did not register would make the colour checks below misleading, so the test
        // stops here.
        ASSERT_EQ(button.Pressed(), c.Pressed);
        const QImage face = Face(button);
        const auto at = [&](int x, int y) { return face.pixel(x, y) & 0xFFFFFF; };
        EXPECT_EQ(at(0, 0), c.OuterTopLeft);
        EXPECT_EQ(at(w / 2, 0), c.OuterTopLeft);
        EXPECT_EQ(at(0, h / 2), c.OuterTopLeft);
        // The bottom/right sides own the two corners where the sides meet.
        EXPECT_EQ(at(w - 1, 0), c.OuterBottomRight);
        EXPECT_EQ(at(0, h - 1), c.OuterBottomRight);
        EXPECT_EQ(at(w / 2, h - 1), c.OuterBottomRight);
        EXPECT_EQ(at(w - 1, h / 2), c.OuterBottomRight);
        EXPECT_EQ(at(w / 2, 1), c.InnerTopLeft);
        EXPECT_EQ(at(1, h / 2), c.InnerTopLeft);
        EXPECT_EQ(at(w / 2, h - 2), c.InnerBottomRight);
        EXPECT_EQ(at(w - 2, h / 2), c.InnerBottomRight);
        // The frame is exactly two pixels thick: the third pixel from either corner already has
        // the button's own colour.
        EXPECT_EQ(at(2, 2), kFace);
        EXPECT_EQ(at(w - 3, h - 3), kFace);
    }
}

TEST(PanelButton, RoundFrameIsAGreyOutlineWithRoundedCorners) {
    const int w = 40, h = 20;
    TplButton button;
    button.resize(w, h);
    button.SetButtonStyle(bsRoundRect);
    button.SetGradation(false);
    button.SetColor(QColor::fromRgb(kFace));
    button.CaptionA().SetCaption(QString());
    const QImage face = Face(button);
    const auto at = [&](int x, int y) { return face.pixel(x, y) & 0xFFFFFF; };
    for (const QPoint p :
         {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
        EXPECT_EQ(at(p.x(), p.y()), 0x757575u) << p.x() << "," << p.y();
    // The outline curves away from the corners, so they keep the face colour.
    for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                           QPoint(w / 2, h / 2)})
        EXPECT_EQ(at(p.x(), p.y()), kFace) << p.x() << "," << p.y();
}

// The face of a button on a shown dialog, once with the focus on another control and once with
// it on the button.
struct TFocusFaces {
    QImage Unfocused, Focused;
    // Recorded while the dialog still exists; callers assert it first, since without the focus a
    // missing mark would prove nothing.
    bool HadFocus = false;
};

TFocusFaces FocusFaces(TplButtonStyle style, TplBtnFrameType frame, bool hasFocus, int w, int h) {
    QDialog form;
    form.resize(200, 100);
    auto* other = new QWidget(&form);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* button = new TplButton(&form);
    button->setPalette(EdgePalette());
    button->setGeometry(10, 10, w, h);
    button->SetButtonStyle(style);
    button->SetFlatFrameType(frame);
    button->SetGradation(false);
    button->SetColor(QColor::fromRgb(kFace));
    button->CaptionA().SetCaption(QString());
    button->SetHasFocus(hasFocus);
    form.show();
    // A widget counts as focused only while its window is active, so activation comes before any
    // setFocus, and the events are processed before each face is taken.
    QApplication::setActiveWindow(&form);
    other->setFocus();
    QApplication::processEvents();
    TFocusFaces faces;
    faces.Unfocused = Face(*button);
    // Focus set from code reaches the button even with HasFocus off, which
    // NoFocusMarkWithoutHasFocus relies on.
    button->setFocus();
    QApplication::processEvents();
    faces.HadFocus = button->hasFocus();
    faces.Focused = Face(*button);
    return faces;
}

TEST(PanelButton, FocusRectangleInvertsEveryOtherPixelInsideTheFrame) {
    // Corners of the mark: 3 pixels inside the client rectangle; a bump frame's right and bottom
    // edges one further out, an etched frame's one further in.
    struct TCase {
        const char* Name;
        TplButtonStyle Style;
        TplBtnFrameType Frame;
        int Grow;
    };
    const int w = 41, h = 20;
    for (const TCase c :
         {TCase{"normal", bsNormal, bffFlat, 0}, TCase{"flat", bsFlat, bffFlat, 0},
          TCase{"flat, bump", bsFlat, bffBump, 1}, TCase{"flat, etched", bsFlat, bffEtched, -1},
          TCase{"flat, no frame", bsFlatNoFrame, bffFlat, 0}}) {
        SCOPED_TRACE(c.Name);
        const TFocusFaces faces = FocusFaces(c.Style, c.Frame, true, w, h);
        ASSERT_TRUE(faces.HadFocus);
        // QRect built from two points includes both. For Grow 0 the mark runs from (3,3) to
        // (37,16), so it is 35 wide and 14 high.
        const QRect mark(QPoint(3, 3), QPoint(w - 4 + c.Grow, h - 4 + c.Grow));
        int inverted = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb before = faces.Unfocused.pixel(x, y) & 0xFFFFFF;
                const QRgb after = faces.Focused.pixel(x, y) & 0xFFFFFF;
                const bool onMark =
                    mark.contains(x, y) && !mark.adjusted(1, 1, -1, -1).contains(x, y);
                // Only ring pixels with an odd x + y flip; the even ones must stay untouched, like
                // the rest of the face.
                if (onMark && (x + y) % 2 != 0) {
                    EXPECT_EQ(after, before ^ 0xFFFFFFu) << x << "," << y;
                    ++inverted;
                } else {
                    EXPECT_EQ(after, before) << x << "," << y;
                }
            }
        }
        // The ring has 2 * (width + height) - 4 pixels and parity alternates along it, so exactly
        // half flip: 35 + 14 - 2 = 47 for Grow 0.
        EXPECT_EQ(inverted, mark.width() + mark.height() - 2);
    }
}

TEST(PanelButton, RoundFocusMarkIsADottedDarkOutline) {
    const int w = 40, h = 20;
    for (const TplButtonStyle style : {bsRoundRect, bsRoundRectNoFrame}) {
        SCOPED_TRACE(style);
        const TFocusFaces faces = FocusFaces(style, bffFlat, true, w, h);
        ASSERT_TRUE(faces.HadFocus);
        const auto changed = [&](int x, int y) {
            return (faces.Focused.pixel(x, y) & 0xFFFFFF) !=
                   (faces.Unfocused.pixel(x, y) & 0xFFFFFF);
        };
        // Straight runs of the outline from (2,2) to (w-3,h-3): every other pixel dark.
        for (int x = 8; x < w - 8; ++x) {
            for (const int y : {2, h - 3}) {
                const bool dot = (faces.Focused.pixel(x, y) & 0xFFFFFF) == 0x202020u;
                // A pixel is either a dark dot or exactly what it was before the focus came.
                EXPECT_EQ(dot, changed(x, y));
                EXPECT_NE(dot, (faces.Focused.pixel(x + 1, y) & 0xFFFFFF) == 0x202020u)
                    << x << "," << y;
            }
        }
        for (int y = 7; y < h - 7; ++y)
            EXPECT_NE((faces.Focused.pixel(2, y) & 0xFFFFFF) == 0x202020u,
                      (faces.Focused.pixel(2, y + 1) & 0xFFFFFF) == 0x202020u)
                << y;
        // Nothing outside the outline's band nor inside it changes.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool outside = x < 2 || y < 2 || x > w - 3 || y > h - 3;
                // The curved corners may touch a band three pixels deep, x from 2 to 4 on the left
                // and 35 to 37 on the right; the area within it must stay as it was.
                const bool inside = x > 4 && y > 4 && x < w - 5 && y < h - 5;
                if (outside || inside) {
                    EXPECT_FALSE(changed(x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(PanelButton, NoFocusMarkWithoutHasFocus) {
    for (const TplButtonStyle style : {bsNormal, bsRoundRect}) {
        SCOPED_TRACE(style);
        const TFocusFaces faces = FocusFaces(style, bffFlat, false, 40, 20);
        ASSERT_TRUE(faces.HadFocus);
        EXPECT_EQ(faces.Focused, faces.Unfocused);
    }
}

TEST(PanelButton, ClickGivesTheDialogItsModalResult) {
    QDialog form;
    auto* button = new TplButton(&form);
    // A value other than Accepted shows that the button's own number reaches the dialog, not a
    // plain accept.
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
    // Escape goes to the focused ok button, yet cancel's result of 2 must come out. A dialog's own
    // reject would give 0.
    cancel->SetCancel(true);
    form.show();
    QApplication::setActiveWindow(&form);
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(form.result(), 1);

    // Each result closes the dialog, so it has to be shown and activated again before the next
    // key.
    form.show();
    QApplication::setActiveWindow(&form);
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_EQ(form.result(), 2);

    // Without HasFocus, Enter fires OnClick but leaves the dialog's result alone.
    form.show();
    QApplication::setActiveWindow(&form);
    // Clears the result of the earlier steps, so that 0 at the end means Enter set none.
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
    button->setObjectName(QStringLiteral("plButton1"));
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(button->size(), QSize(75, 26));
    // The name is given after construction, so the caption has to pick it up later, by the time
    // the form is shown and its events are processed.
    EXPECT_EQ(button->CaptionA().Caption(), QStringLiteral("plButton1"));
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);

    auto* given = new TplButton(&form);
    given->setObjectName(QStringLiteral("plButton2"));
    // A caption set to empty on purpose counts as given and must not be replaced by the name,
    // unlike one never set.
    given->CaptionA().SetCaption(QString());
    // A child added to a form already visible stays hidden until shown itself.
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
    // The pixels are the same as before, so the kind alone causes the refusal. The earlier icon
    // must go too, not stay behind.
    button.Image().SetPicture({TplPicture::pkOther, pixels});
    EXPECT_TRUE(button.Image().Picture().Empty());
}

TEST(PanelButton, CaptionTopEndsCentringUntilCentringIsAskedAgain) {
    TplButton button;
    button.resize(80, 40);
    button.CaptionA().SetCaption(QStringLiteral("A"));
    // CaptionTop is read after a paint each time, so that a centred position worked out during
    // painting is up to date.
    Face(button);
    const int centred = button.CaptionTop();
    EXPECT_EQ(centred, (40 - QFontMetrics(button.font()).height()) / 2 + 1);
    button.SetCaptionTop(3);
    EXPECT_FALSE(button.CaptionVertCenter());
    Face(button);
    // Painting must not overwrite a top set by hand, because setting it switched centring off.
    EXPECT_EQ(button.CaptionTop(), 3);
    button.SetCaptionVertCenter(true);
    Face(button);
    EXPECT_EQ(button.CaptionTop(), centred);
}

} // namespace
