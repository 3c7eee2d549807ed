/*
 * Draws a push button from scratch and turns mouse, keyboard, shortcut and screen-reader input
 * into its callbacks. Setters on the button, its two captions and its image store values that
 * paintEvent reads back through PaintButton, which lays down face, image, captions, frame and
 * focus mark in that order. Painting also writes: centred positions go into the same fields that
 * hold explicit ones. A mouse press sets FPressed; a release inside the button, or an accepted
 * Return or Escape, leads to Click, which settles the surrounding dialog's result before calling
 * OnClick. The round styles also keep a window mask that must follow the size.
 */
#include "common/ui/plButton.h"

#include "common/ui/FormTools.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <vector>

namespace {

// Windows' edge colours in terms of the palette.
struct TEdgeColors {
    // Light and DarkShadow colour the outer ring of a raised edge, Highlight and Shadow the inner
    // one.
    QColor Light, Highlight, Shadow, DarkShadow, Face;
};

// The names are shifted against the palette's: Light here is Midlight, Highlight is Light, Shadow
// is Dark and DarkShadow is Shadow. The struct is filled by position, so this order must match its
// fields.
TEdgeColors EdgeColors(const QPalette& palette) {
    return {palette.color(QPalette::Midlight), palette.color(QPalette::Light),
            palette.color(QPalette::Dark), palette.color(QPalette::Shadow),
            palette.color(QPalette::Button)};
}

// One ring of a three-dimensional edge: top and left in one colour, bottom and right in the
// other, on the rectangle's outermost pixels.
void Ring(QPainter& canvas, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // The first two lines stop one pixel short, so the bottom-left and top-right corners take the
    // second colour. On a 75 by 26 rectangle at the origin the left line covers rows 0 to 24, and
    // the bottom line covers columns 0 to 74 of row 25.
    canvas.setPen(topLeft);
    canvas.drawLine(r.left(), r.bottom() - 1, r.left(), r.top());
    canvas.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    canvas.setPen(bottomRight);
    canvas.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    canvas.drawLine(r.right(), r.bottom(), r.right(), r.top());
}

enum TEdge { edRaised, edEtched, edBump, edFlatBump };

void DrawEdge(QPainter& canvas, const QRect& rect, TEdge edge, const QPalette& palette) {
    const TEdgeColors c = EdgeColors(palette);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    switch (edge) {
    case edRaised:
        Ring(canvas, rect, c.Light, c.DarkShadow);
        Ring(canvas, inner, c.Highlight, c.Shadow);
        break;
    case edEtched: // sunken outer, raised inner
        Ring(canvas, rect, c.Shadow, c.Highlight);
        Ring(canvas, inner, c.Highlight, c.Shadow);
        break;
    case edBump: // raised outer, sunken inner
        Ring(canvas, rect, c.Light, c.DarkShadow);
        Ring(canvas, inner, c.DarkShadow, c.Light);
        break;
    // The inner ring is painted in the palette's button colour over whatever lies there, so a
    // gradient face also gets a one-pixel band inside the dark outline.
    case edFlatBump:
        Ring(canvas, rect, c.Shadow, c.Shadow);
        Ring(canvas, inner, c.Face, c.Face);
        break;
    }
}

// The low byte of begin + (end - begin) * y div span, as the gradient rows are specified.
int Channel(int begin, int end, int y, int span) {
    // Division truncates toward zero, also for a falling channel: from 255 to 192 with span 25,
    // row 12 gives -756 / 25 = -30 and so 225, and row 25 gives exactly 192. span must not be
    // zero.
    return (begin + (end - begin) * y / span) & 0xFF;
}

} // namespace

// ---- TplBtnCaption

void TplBtnCaption::Changed() {
    FButton->update();
}

void TplBtnCaption::SetCaption(const QString& value) {
    // Recorded before the equality test, so that giving caption A the empty text it already has
    // still counts as a choice and keeps event() from filling in the object name.
    if (this == &FButton->CaptionA())
        FButton->FCaptionSet = true;
    if (value == FCaption)
        return;
    FCaption = value;
    Changed();
}

void TplBtnCaption::SetAlignment(TplBtnAlignment value) {
    if (value == FAlignment)
        return;
    FAlignment = value;
    Changed();
}

void TplBtnCaption::SetLeft(int value) {
    if (value == FLeft)
        return;
    FLeft = value;
    Changed();
}

void TplBtnCaption::SetRight(int value) {
    if (value == FRight)
        return;
    FRight = value;
    Changed();
}

// Copies text and layout but not FButton, so this caption goes on repainting the button it belongs
// to.
void TplBtnCaption::Assign(const TplBtnCaption& source) {
    FCaption = source.FCaption;
    FAlignment = source.FAlignment;
    FLeft = source.FLeft;
    FRight = source.FRight;
    Changed();
}

// ---- TplBtnImage

void TplBtnImage::Changed() {
    FButton->update();
}

void TplBtnImage::SetPicture(const TplPicture& value) {
    if (&value == &FPicture)
        return;
    if (value.Kind == TplPicture::pkBitmap || value.Kind == TplPicture::pkIcon) {
        FPicture = value;
        Changed();
    } else {
        FPicture = {};
    }
}

void TplBtnImage::SetLeft(int value) {
    // Cleared before the equality test: PaintImage stores the centred position in FLeft, and a
    // caller passing that very value still pins the picture there.
    FHorzCenter = false;
    if (value == FLeft)
        return;
    FLeft = value;
    Changed();
}

void TplBtnImage::SetTop(int value) {
    FVertCenter = false;
    if (value == FTop)
        return;
    FTop = value;
    Changed();
}

void TplBtnImage::SetVisible(bool value) {
    if (value == FVisible)
        return;
    FVisible = value;
    Changed();
}

void TplBtnImage::SetTransParent(bool value) {
    if (value == FTransParent)
        return;
    FTransParent = value;
    Changed();
}

// Switching centring off needs no repaint, because PaintImage has left the last centred position
// in FTop and the picture stays there until SetTop moves it.
void TplBtnImage::SetVertCenter(bool value) {
    if (value == FVertCenter)
        return;
    FVertCenter = value;
    if (value)
        Changed();
}

void TplBtnImage::SetHorzCenter(bool value) {
    if (value == FHorzCenter)
        return;
    FHorzCenter = value;
    if (value)
        Changed();
}

void TplBtnImage::Assign(const TplBtnImage& source) {
    FPicture = source.FPicture;
    FLeft = source.FLeft;
    FTop = source.FTop;
    FVisible = source.FVisible;
    FTransParent = source.FTransParent;
    FVertCenter = source.FVertCenter;
    FHorzCenter = source.FHorzCenter;
    Changed();
}

// ---- TplButton

namespace {

// What screen readers meet: a push button named by its captions (or its hint), whose press
// action is the Enter key. The key is posted, so a press that opens a modal dialog does not
// hold up the screen reader's call.
class TplButtonAccessible : public QAccessibleWidget {
public:
    explicit TplButtonAccessible(TplButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    // An explicit accessible name wins; otherwise both captions, joined by a space, and the
    // tooltip go to AccessibleNameOf. Other kinds of text are left to the base class.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        auto* button = static_cast<TplButton*>(widget());
        if (!button->accessibleName().isEmpty())
            return button->accessibleName();
        return AccessibleNameOf(
            (button->CaptionA().Caption() + u' ' + button->CaptionB().Caption()),
            button->toolTip());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = static_cast<TplButton*>(widget())->Pressed();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The press takes effect later, in keyPressEvent, so a disabled button is refused here
        // before anything is queued.
        if (!widget()->isEnabled())
            return;
        QCoreApplication::postEvent(
            widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        // The event queue owns both events, and Qt drops those of a deleted receiver, so a press
        // that destroys the button leaves no stray release behind.
        QCoreApplication::postEvent(
            widget(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    }
};

// The buttons alive now. TplButton has no meta-object of its own, so the factory, asked under
// "QWidget" for every widget, tells its buttons by their address.
QSet<const QObject*>& LiveButtons() {
    // The constructor adds an address and the destructor removes it, which is what makes the
    // factory's static_cast valid.
    static QSet<const QObject*> buttons;
    return buttons;
}

QAccessibleInterface* TplButtonAccessibleFactory(const QString&, QObject* object) {
    if (LiveButtons().contains(object))
        return new TplButtonAccessible(static_cast<TplButton*>(object));
    // Null lets Qt go on to its other factories for an object that is not one of these buttons.
    return nullptr;
}

} // namespace

TplButton::TplButton(QWidget* parent)
    : QWidget(parent), FCaptionA(this), FCaptionB(this), FImage(this) {
    // A static initialiser runs once per process, so the factory is installed with the first
    // button and not again.
    static const bool accessible = [] {
        QAccessible::installFactory(TplButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    // Must come before the query below, since the factory recognises this button by its address in
    // the set.
    LiveButtons().insert(this);
    // An interface made while the widget was still only a QWidget would answer for it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<TplButtonAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The default style is round, but no mask is made here; resizeEvent builds it when Qt delivers
    // the size.
    resize(75, 26);
    // Clicks take the focus only when HasFocus says so (mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
}

TplButton::~TplButton() {
    // From here on the factory no longer claims this object, which is a plain QWidget while the
    // base destructors run.
    LiveButtons().remove(this);
    RemoveRegion();
}

void TplButton::SetButtonStyle(TplButtonStyle value) {
    // There is no test for an equal value: setting a round style again rebuilds the mask.
    FButtonStyle = value;
    if (IsRound())
        BuildRegion();
    else
        RemoveRegion();
    update();
}

void TplButton::SetGradation(bool value) {
    if (value == FGradation)
        return;
    FGradation = value;
    // Switching the gradient on gives up the parent's colour. When it is switched off again the
    // face comes from FColor, or from the palette if that is invalid, until SetParentColor(true).
    if (value)
        FParentColor = false;
    update();
}

void TplButton::SetGradBeginColor(const QColor& value) {
    if (value == FGradBeginColor)
        return;
    FGradBeginColor = value;
    update();
}

void TplButton::SetGradEndColor(const QColor& value) {
    if (value == FGradEndColor)
        return;
    FGradEndColor = value;
    update();
}

// This is a setting, not the focus state, which IsActiveControl reads. It decides whether a click
// takes the focus, whether DialogKey acts, whether OnEnter and OnExit fire, and whether the
// pressed shift, the disabled look and the focus mark are drawn.
void TplButton::SetHasFocus(bool value) {
    if (value == FHasFocus)
        return;
    FHasFocus = value;
    update();
}

void TplButton::SetCancel(bool value) {
    FCancel = value;
    // The shortcut is made once, at the first true, and belongs to the button as its child; later
    // calls just enable or disable it. DialogKey checks FCancel, FHasFocus and the enabled state
    // again when it fires.
    if (value && !FEscape) {
        // Escape reaches a cancel button wherever the focus is in its window.
        FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        FEscape->setContext(Qt::WindowShortcut);
        connect(FEscape, &QShortcut::activated, this, [this] { DialogKey(Qt::Key_Escape, {}); });
    }
    if (FEscape)
        FEscape->setEnabled(value);
}

void TplButton::SetCaptionLineSpace(int value) {
    if (value == FCaptionLineSpace)
        return;
    FCaptionLineSpace = value;
    update();
}

void TplButton::SetCaptionTop(int value) {
    if (value == FCaptionTop)
        return;
    FCaptionTop = value;
    FCaptionVertCenter = false;
    update();
}

void TplButton::SetCaptionVertCenter(bool value) {
    if (value == FCaptionVertCenter)
        return;
    FCaptionVertCenter = value;
    // Switching off needs no repaint, because PaintButton has stored the centred top in
    // FCaptionTop and the text stays where it is.
    if (value)
        update();
}

void TplButton::SetFlatFrameType(TplBtnFrameType value) {
    if (value == FFlatFrameType)
        return;
    FFlatFrameType = value;
    update();
}

// The colour shows while the gradient is off, since PaintButton gives the gradient precedence. An
// invalid colour falls back to the palette's button colour.
void TplButton::SetColor(const QColor& value) {
    FColor = value;
    FParentColor = false;
    update();
}

void TplButton::SetParentColor(bool value) {
    FParentColor = value;
    update();
}

// Clips the widget to a rounded rectangle of radius 5, half of FCornerSize, at its current size.
// The mask does not follow the widget by itself, so a new size or style has to come back here.
void TplButton::BuildRegion() {
    RemoveRegion();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), FCornerSize / 2.0,
                         FCornerSize / 2.0);
    FRegion = QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
    setMask(FRegion);
}

void TplButton::RemoveRegion() {
    // An empty FRegion stands for no mask set, so a square button makes no needless clearMask
    // call.
    if (FRegion.isEmpty())
        return;
    clearMask();
    FRegion = QRegion();
}

bool TplButton::IsActiveControl() const {
    return hasFocus();
}

void TplButton::Click() {
    FPressed = false;
    // The dialog's result is settled first, so an OnClick handler can still replace it with
    // setResult before exec returns. Without a ModalResult the result goes back to 0, whatever it
    // was before.
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        if (FModalResult != 0)
            dialog->done(FModalResult);
        else
            dialog->setResult(0);
    }
    // The button is touched again after the handler, so a handler must not delete it outright;
    // deleteLater keeps it valid until control is back in the event loop.
    if (OnClick)
        OnClick(this);
    update();
}

// Clicks the button if the key is meant for it, and reports whether it did. Return or Enter needs
// the real focus, Escape needs FCancel, and Shift, Ctrl or Alt rule out both. The keypad modifier
// is not tested, so the keypad's Enter works like Return.
bool TplButton::DialogKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool hit = (enter && IsActiveControl()) || (key == Qt::Key_Escape && FCancel);
    if (!hit || !FHasFocus || !isEnabled() ||
        (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
    Click();
    return true;
}

// SetCaption marks FCaptionSet, so the object name is taken at most once and later polish events
// leave the caption alone.
bool TplButton::event(QEvent* event) {
    // A newly placed button shows its name until it is given a caption.
    if (event->type() == QEvent::Polish && !FCaptionSet)
        FCaptionA.SetCaption(objectName());
    return QWidget::event(event);
}

void TplButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (DialogKey(key, event->modifiers()))
            return;
        // Reached when DialogKey declines, for instance with Shift held or FHasFocus off: OnClick
        // then runs alone and the dialog's result is not touched. Returning without the base call
        // leaves the event accepted, so the dialog does not also press its default button.
        if (isEnabled()) {
            if (OnClick)
                OnClick(this);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TplButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Key presses do not set FPressed; this ends a press begun with the mouse, whose release
        // then no longer clicks.
        FPressed = false;
        update();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TplButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (FHasFocus)
        setFocus(Qt::MouseFocusReason);
    FPressed = true;
    update();
}

void TplButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A click needs a press begun here and a release inside the button. FPressed is read before it
    // is cleared, and Click comes last because it may close the window.
    const bool click = FPressed && rect().contains(event->position().toPoint());
    FPressed = false;
    update();
    if (click)
        Click();
}

void TplButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDblClick) {
        // The second press leaves FPressed unset, so its release does not run Click. Without
        // OnDblClick the base class passes the event to mousePressEvent, and the second click
        // counts like the first.
        OnDblClick(this);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TplButton::MouseEnter(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y) {
    if (OnMouseEnter)
        OnMouseEnter(this, shift, buttons, x, y);
    if (QWidget::mouseGrabber() == this)
        update();
}

void TplButton::MouseLeave(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y) {
    // The handler runs while Pressed() still holds its old value; after that the press is dropped,
    // and a later release does not click.
    if (OnMouseLeave)
        OnMouseLeave(this, shift, buttons, x, y);
    FPressed = false;
    update();
}

void TplButton::enterEvent(QEnterEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseEnter(QApplication::queryKeyboardModifiers(), QApplication::mouseButtons(), p.x(), p.y());
}

void TplButton::leaveEvent(QEvent*) {
    // A leave event carries no position, so the cursor is read from the screen; the point may lie
    // outside the button and be negative.
    const QPoint p = mapFromGlobal(QCursor::pos());
    MouseLeave(QApplication::queryKeyboardModifiers(), QApplication::mouseButtons(), p.x(), p.y());
}

void TplButton::focusInEvent(QFocusEvent* event) {
    // With FHasFocus off, neither the base class nor OnEnter hears of the focus change.
    if (!FHasFocus)
        return;
    QWidget::focusInEvent(event);
    if (OnEnter)
        OnEnter(this);
    update();
}

void TplButton::focusOutEvent(QFocusEvent* event) {
    if (!FHasFocus)
        return;
    QWidget::focusOutEvent(event);
    if (OnExit)
        OnExit(this);
    update();
}

void TplButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange ||
        (event->type() == QEvent::PaletteChange && FParentColor))
        update();
    QWidget::changeEvent(event);
}

void TplButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (IsRound())
        BuildRegion();
}

void TplButton::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    PaintButton(canvas);
}

void TplButton::PaintButton(QPainter& canvas) {
    FFrameRect = rect();
    if (FGradation) {
        PaintGradation(canvas);
    } else {
        const QColor face = FParentColor && parentWidget()
                                ? parentWidget()->palette().color(QPalette::Window)
                                : (FColor.isValid() ? FColor : palette().color(QPalette::Button));
        canvas.fillRect(FFrameRect, face);
    }
    PaintImage(canvas);

    canvas.setFont(font());
    const QFontMetrics metrics(font());
    const int h = metrics.height();
    const bool hasA = !FCaptionA.Caption().isEmpty();
    const bool hasB = !FCaptionB.Caption().isEmpty();
    int top;
    // With height 50, line height 15 and spacing 4, two captions start at (50 - 30 - 4) / 2 = 8
    // and 8 + 15 + 4 = 27; caption A alone starts at 35 / 2 + 1 = 18.
    if (FCaptionVertCenter) {
        top = hasB ? (height() - 2 * h - FCaptionLineSpace) / 2 : (height() - h) / 2 + 1;
        FCaptionTop = top;
    } else {
        top = FCaptionTop;
    }
    PaintCaption(canvas, FCaptionA, top);

    int topB;
    if (FCaptionVertCenter) {
        if (hasA) {
            topB = top + h + FCaptionLineSpace;
        } else {
            // Caption B alone takes the middle, 17 with the figures above, and replaces the
            // two-line top in FCaptionTop, so the text keeps its place when centring is switched
            // off.
            topB = (height() - metrics.height()) / 2;
            FCaptionTop = topB;
        }
    } else {
        topB = FCaptionTop + (hasA ? h + FCaptionLineSpace : 0);
    }
    PaintCaption(canvas, FCaptionB, topB);

    // The frame's rectangles must be outlines; a brush would fill them over the finished face.
    canvas.setBrush(Qt::NoBrush);
    FFrameRect = rect();
    PaintFrame(canvas);
    if (IsActiveControl() && FHasFocus)
        PaintFocus(canvas);
}

void TplButton::PaintGradation(QPainter& canvas) {
    const QColor b = FGradBeginColor.toRgb();
    const QColor e = FGradEndColor.toRgb();
    const int h = height();
    if (h < 1)
        return;
    // Each row a filled band one pixel high: on a scaled screen it covers all the device rows of
    // its pixel, where a line would leave the last device row unpainted.
    if (h == 1) {
        canvas.fillRect(0, 0, width(), 1, b);
        return;
    }
    // Dividing by h - 1 makes row 0 exactly the begin colour and the last row exactly the end
    // colour; a height of one would divide by zero and has been dealt with above.
    for (int y = 0; y < h; ++y)
        canvas.fillRect(0, y, width(), 1,
                        QColor(Channel(b.red(), e.red(), y, h - 1),
                               Channel(b.green(), e.green(), y, h - 1),
                               Channel(b.blue(), e.blue(), y, h - 1)));
}

void TplButton::PaintImage(QPainter& canvas) {
    const TplPicture& picture = FImage.FPicture;
    if (!FImage.FVisible || picture.Empty())
        return;
    // Placed in device-independent pixels: a picture drawn for a scaled screen has more pixels.
    const QSize size = picture.Graphic.deviceIndependentSize().toSize();
    if (FImage.FVertCenter)
        FImage.FTop = (height() - size.height()) / 2;
    if (FImage.FHorzCenter)
        FImage.FLeft = (width() - size.width()) / 2;
    const int d = FPressed && FHasFocus ? 1 : 0;
    const bool disabledLook = !isEnabled() && FHasFocus;
    // Pixmaps share their data until written to, so masking the copy leaves FPicture as it is.
    QPixmap copy = picture.Graphic;
    if (picture.Kind == TplPicture::pkBitmap && FImage.FTransParent) {
        // The bitmap's bottom-left pixel names its transparent colour.
        const QColor key = copy.toImage().pixelColor(0, copy.height() - 1);
        copy.setMask(copy.createMaskFromColor(key, Qt::MaskInColor));
        canvas.drawPixmap(FImage.FLeft, FImage.FTop, copy);
        // A transparent bitmap ends here, without the pressed shift or the disabled look.
        return;
    }
    if (disabledLook) {
        QStyleOption option;
        option.initFrom(this);
        copy = style()->generatedIconPixmap(QIcon::Disabled, copy, &option);
    }
    canvas.drawPixmap(FImage.FLeft + d, FImage.FTop + d, copy);
}

void TplButton::PaintCaption(QPainter& canvas, TplBtnCaption& caption, int y) {
    const QString& text = caption.Caption();
    const int n = static_cast<int>(text.size());
    if (n == 0)
        return;
    canvas.setBrush(Qt::NoBrush);
    TplBtnAlignment alignment = caption.Alignment();
    // A single letter has no gaps to spread, and n - 1 would be a zero divisor below.
    if (alignment == taEven && n == 1)
        alignment = taCenter;
    const QFontMetrics metrics(font());
    const int d = FPressed && FHasFocus ? 1 : 0;

    // The pieces of text and where each one starts.
    std::vector<std::pair<int, QString>> pieces;
    switch (alignment) {
    case taCenter:
        pieces.emplace_back(width() / 2 - metrics.horizontalAdvance(text) / 2, text);
        break;
    case taLeft:
        pieces.emplace_back(caption.Left() + 2, text);
        break;
    case taRight:
        pieces.emplace_back(width() - caption.Right() - 2 - metrics.horizontalAdvance(text), text);
        break;
    case taEven: {
        // Spreads the letters so that the last one ends at the right margin. With width 100, no
        // margins and four letters 10 wide, span is 96 and spare 56, so gap is 18 and rest 2; the
        // letters start at 2, 31, 60 and 88, and the last ends at 98.
        const int span = width() - caption.Left() - caption.Right() - 4;
        const int spare = span - metrics.horizontalAdvance(text);
        const int gap = spare / (n - 1);
        int rest = spare % (n - 1);
        int x = caption.Left() + 2;
        for (const QChar c : text) {
            pieces.emplace_back(x, QString(c));
            x += metrics.horizontalAdvance(c) + gap;
            if (rest > 0) {
                ++x;
                --rest;
            } else if (rest < 0) {
                // Text wider than the span gives a negative gap and rest, which draws the letters
                // together: a spare of -4 over three gaps takes 1 pixel from each and one more
                // from the first.
                --x;
                ++rest;
            }
        }
        break;
    }
    }

    const bool disabledLook = !isEnabled() && FHasFocus;
    // drawText wants the baseline, while y is the top of the line: top 8 with ascent 12 gives 20,
    // or 21 while pressed.
    const int baseline = y + d + metrics.ascent();
    for (const auto& [x, piece] : pieces) {
        if (disabledLook) {
            // The light copy lies one pixel down and to the right and must come first, so that the
            // dark text covers it and leaves an engraved rim.
            canvas.setPen(palette().color(QPalette::Light));
            canvas.drawText(x + d + 1, baseline + 1, piece);
            canvas.setPen(palette().color(QPalette::Dark));
        } else {
            canvas.setPen(palette().color(QPalette::WindowText));
        }
        canvas.drawText(x + d, baseline, piece);
    }
}

void TplButton::PaintFrame(QPainter& canvas) {
    const QRect r = FFrameRect;
    switch (FButtonStyle) {
    case bsNormal:
        if (FPressed) {
            canvas.setPen(palette().color(QPalette::Dark));
            // A one-pixel outline comes out one pixel wider and higher than its rectangle, so the
            // size is cut by one to keep the right and bottom edges inside the button.
            canvas.drawRect(r.adjusted(0, 0, -1, -1));
            canvas.setPen(QColor(0x80, 0x80, 0x80));
            canvas.drawRect(r.adjusted(1, 1, -2, -2));
        } else {
            DrawEdge(canvas, r, edRaised, palette());
        }
        break;
    case bsFlat:
        DrawEdge(canvas, r,
                 FFlatFrameType == bffEtched ? edEtched
                 : FFlatFrameType == bffBump ? edBump
                                             : edFlatBump,
                 palette());
        break;
    case bsRoundRect:
        canvas.setPen(QPen(QColor(0x75, 0x75, 0x75), 1));
        canvas.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), FCornerSize / 2.0,
                               FCornerSize / 2.0);
        break;
    case bsFlatNoFrame:
    case bsRoundRectNoFrame:
        break;
    }
}

void TplButton::PaintFocus(QPainter& canvas) {
    if (IsRound()) {
        QPen dotted(QColor(0x20, 0x20, 0x20), 1, Qt::CustomDashLine);
        dotted.setDashPattern({1, 1});
        canvas.setPen(dotted);
        // The ring runs two pixels inside the edge, so its radius is 4 against the outer 5.
        const qreal corner = (FCornerSize - 2) / 2.0;
        canvas.drawRoundedRect(QRect(2, 2, width() - 5, height() - 5), corner, corner);
        return;
    }
    QRect r = FFrameRect.adjusted(3, 3, -3, -3);
    if (FButtonStyle == bsFlat && FFlatFrameType == bffBump)
        r.adjust(0, 0, 1, 1);
    else if (FButtonStyle == bsFlat && FFlatFrameType == bffEtched)
        r.adjust(0, 0, -1, -1);
    // The system's focus rectangle: the grey pattern (every other pixel, the canvas's own
    // checkerboard) inverting what lies below, so that it shows on any face.
    QPolygon dots;
    // Keeps the pixels whose coordinates add up to an odd number: (3, 3) is skipped, (4, 3) is
    // drawn.
    const auto dot = [&dots](int x, int y) {
        if ((x + y) % 2 != 0)
            dots << QPoint(x, y);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        // No pixel may be listed twice, as a second inversion would undo the first; hence this
        // test and a vertical run that leaves out the corner rows.
        if (r.bottom() != r.top())
            dot(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        if (r.right() != r.left())
            dot(r.right(), y);
    }
    // Keeps the exclusive-or mode from leaking into a canvas that the caller of PaintButton goes
    // on using.
    canvas.save();
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    canvas.setPen(Qt::white);
    canvas.drawPoints(dots);
    canvas.restore();
}
