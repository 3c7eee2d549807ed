#pragma once

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;
class QShortcut;
class TplButton;

enum TplButtonStyle { bsNormal, bsFlat, bsFlatNoFrame, bsRoundRect, bsRoundRectNoFrame };
enum TplBtnAlignment { taCenter, taLeft, taRight, taEven };
enum TplBtnFrameType { bffFlat, bffEtched, bffBump };

// A picture as the button keeps it: a bitmap, an icon, or some other kind of graphic, which the
// button does not keep.
struct TplPicture {
    enum TKind { pkNone, pkBitmap, pkIcon, pkOther };
    TKind Kind = pkNone;
    QPixmap Graphic;

    bool Empty() const { return Kind == pkNone || Graphic.isNull(); }
};

// One caption line of a button; every change repaints its button.
class TplBtnCaption {
public:
    explicit TplBtnCaption(TplButton* button) : FButton(button) {}

    const QString& Caption() const { return FCaption; }
    TplBtnAlignment Alignment() const { return FAlignment; }
    int Left() const { return FLeft; }
    int Right() const { return FRight; }
    void SetCaption(const QString& value);
    void SetAlignment(TplBtnAlignment value);
    void SetLeft(int value);
    void SetRight(int value);
    void Assign(const TplBtnCaption& source);

private:
    void Changed();

    TplButton* FButton;
    QString FCaption;
    TplBtnAlignment FAlignment = taCenter;
    int FLeft = 0;
    int FRight = 0;
};

// The button's picture and where it stands.
class TplBtnImage {
public:
    explicit TplBtnImage(TplButton* button) : FButton(button) {}

    const TplPicture& Picture() const { return FPicture; }
    // Keeps a copy of a bitmap or an icon; any other graphic empties the picture.
    void SetPicture(const TplPicture& value);
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    bool Visible() const { return FVisible; }
    bool TransParent() const { return FTransParent; }
    bool VertCenter() const { return FVertCenter; }
    bool HorzCenter() const { return FHorzCenter; }
    // Placing the picture ends its centring in that direction.
    void SetLeft(int value);
    void SetTop(int value);
    void SetVisible(bool value);
    void SetTransParent(bool value);
    void SetVertCenter(bool value);
    void SetHorzCenter(bool value);
    void Assign(const TplBtnImage& source);

private:
    friend class TplButton;
    void Changed();

    TplButton* FButton;
    TplPicture FPicture;
    int FLeft = 10;
    int FTop = 0;
    bool FVisible = true;
    bool FTransParent = false;
    bool FVertCenter = true;
    bool FHorzCenter = false;
};

// The tool's own drawn button: a gradient or flat face, an optional picture and up to two
// caption lines, in one of five frame styles; the two round styles give the window a
// rounded shape. Mouse and keyboard work as on a push button.
class TplButton : public QWidget {
public:
    using TNotifyEvent = std::function<void(TplButton* sender)>;
    using TMouseEvent = std::function<void(TplButton* sender, Qt::KeyboardModifiers shift,
                                           Qt::MouseButtons buttons, int x, int y)>;

    explicit TplButton(QWidget* parent = nullptr);
    ~TplButton() override;

    TplButtonStyle ButtonStyle() const { return FButtonStyle; }
    void SetButtonStyle(TplButtonStyle value);
    bool Gradation() const { return FGradation; }
    void SetGradation(bool value);
    QColor GradBeginColor() const { return FGradBeginColor; }
    void SetGradBeginColor(const QColor& value);
    QColor GradEndColor() const { return FGradEndColor; }
    void SetGradEndColor(const QColor& value);
    bool HasFocus() const { return FHasFocus; }
    void SetHasFocus(bool value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value) { FModalResult = value; }
    int CaptionLineSpace() const { return FCaptionLineSpace; }
    void SetCaptionLineSpace(int value);
    int CaptionTop() const { return FCaptionTop; }
    void SetCaptionTop(int value);
    bool CaptionVertCenter() const { return FCaptionVertCenter; }
    void SetCaptionVertCenter(bool value);
    TplBtnFrameType FlatFrameType() const { return FFlatFrameType; }
    void SetFlatFrameType(TplBtnFrameType value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    bool Pressed() const { return FPressed; }

    TplBtnCaption& CaptionA() { return FCaptionA; }
    TplBtnCaption& CaptionB() { return FCaptionB; }
    TplBtnImage& Image() { return FImage; }

    // Draws the whole face as the button shows it now, onto any canvas of the button's size.
    void PaintButton(QPainter& canvas);
    // The button runs its click: the pressed look ends, the dialog it stands on takes its
    // ModalResult, OnClick fires.
    void Click();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TMouseEvent OnMouseEnter;
    TMouseEvent OnMouseLeave;

protected:
    virtual void MouseEnter(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y);
    virtual void MouseLeave(Qt::KeyboardModifiers shift, Qt::MouseButtons buttons, int x, int y);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TplBtnCaption;
    bool IsRound() const {
        return FButtonStyle == bsRoundRect || FButtonStyle == bsRoundRectNoFrame;
    }
    bool IsActiveControl() const;
    void BuildRegion();
    void RemoveRegion();
    void PaintGradation(QPainter& canvas);
    void PaintImage(QPainter& canvas);
    void PaintCaption(QPainter& canvas, TplBtnCaption& caption, int y);
    void PaintFrame(QPainter& canvas);
    void PaintFocus(QPainter& canvas);
    bool DialogKey(int key, Qt::KeyboardModifiers modifiers);

    TplButtonStyle FButtonStyle = bsRoundRectNoFrame;
    bool FGradation = true;
    QColor FGradBeginColor{0xFF, 0xFF, 0xFF};
    QColor FGradEndColor{0xC0, 0xC0, 0xC0};
    bool FHasFocus = true;
    bool FCancel = false;
    int FModalResult = 0;
    int FCaptionLineSpace = 4;
    int FCaptionTop = 0;
    bool FCaptionVertCenter = true;
    TplBtnFrameType FFlatFrameType = bffFlat;
    QColor FColor;
    bool FParentColor = false;
    TplBtnCaption FCaptionA;
    TplBtnCaption FCaptionB;
    TplBtnImage FImage;

    bool FPressed = false;
    const int FCornerSize = 10;
    QRegion FRegion;
    bool FCaptionSet = false;
    QRect FFrameRect;
    QShortcut* FEscape = nullptr;
};
