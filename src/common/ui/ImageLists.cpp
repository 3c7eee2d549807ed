#include "common/ui/ImageLists.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

struct TListInfo {
    const char* Folder;
    QSize Size;
    int Count;
};

TListInfo Info(TImageList list) {
    switch (list) {
    case TImageList::imlIcon24:
        return {"icon24", {24, 24}, 11};
    case TImageList::imlUpdatePhase:
        return {"phase", {150, 40}, 4};
    case TImageList::imlSoftEnabled:
        return {"softstate", {32, 32}, 4};
    case TImageList::imlBrowserIcon:
        return {"browser", {64, 32}, 3};
    case TImageList::imlLoading:
        return {"loading", {32, 32}, 4};
    }
    return {"", {}, 0};
}

// The device pixels per device-independent pixel of the densest screen.
qreal PictureRatio() {
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap Render(const QString& resource, QSize size) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    // Drawn at the screen's pixels, so that a scaled screen shows the drawing sharp rather than
    // a 1× picture enlarged; the size in device-independent pixels stays the list's.
    const qreal ratio = PictureRatio();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

} // namespace

QSize ImageListSize(TImageList list) {
    return Info(list).Size;
}

// Each picture is drawn once, like an image list loaded with its form, so every control that
// shows it shows the very same pixels. Main thread only.
QPixmap ImageListPicture(TImageList list, int index) {
    const TListInfo info = Info(list);
    if (index < 0 || index >= info.Count)
        return {};
    static QHash<QPair<int, int>, QPixmap> drawn;
    const QPair<int, int> key(static_cast<int>(list) * 100000 + qRound(PictureRatio() * 100),
                              index);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    return drawn[key] = Render(QStringLiteral(":/pictures/%1/%2.svg")
                                   .arg(QString::fromLatin1(info.Folder))
                                   .arg(index, 2, 10, QLatin1Char('0')),
                               info.Size);
}

QIcon ImageListIcon(TImageList list, int index) {
    return QIcon(ImageListPicture(list, index));
}

QPixmap PictureCanvas(QSize size) {
    const qreal ratio = PictureRatio();
    QPixmap canvas(size * ratio);
    canvas.setDevicePixelRatio(ratio);
    return canvas;
}

QPixmap SoftDisablePicture() {
    return Render(QStringLiteral(":/pictures/softdisable.svg"), {70, 40});
}
