// The windows on a high-density screen (a scale factor of 2 or 1.5): the same layout in
// device-independent pixels as at 1, the pictures drawn at the screen's pixels, the drawn
// button's gradient and shape kept. The texts at those scales: text_fit.scale_* in CMakeLists.

#include "app/ui/MainWindow.h"
#include "common/ui/ImageLists.h"
#include "common/ui/plButton.h"
#include "support/ui/ToolSandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Every visible named control of the main window on its update page, one line each: its
// geometry in the window's device-independent pixels, and a drawn button's shape.
QStringList LayoutOfMainWindow() {
    TToolSandbox sandbox;
    sandbox.WriteSettings({});
    TfrmUpdateMain window;
    window.show();
    QApplication::processEvents();
    QStringList lines{QStringLiteral("window %1x%2").arg(window.width()).arg(window.height())};
    for (const QString& page : {QStringLiteral("btnInfo"), QStringLiteral("btnUpdate")}) {
        if (auto* button = window.findChild<QAbstractButton*>(page))
            button->click();
        QApplication::processEvents();
        for (QWidget* control : window.findChildren<QWidget*>()) {
            if (control->objectName().isEmpty() || !control->isVisible() ||
                control->window() != &window)
                continue;
            const QRect r(control->mapTo(&window, QPoint(0, 0)), control->size());
            QString line = QStringLiteral("%1 %2: %3,%4 %5x%6")
                               .arg(page, control->objectName())
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height());
            if (dynamic_cast<TplButton*>(control))
                for (const QRect& part : control->mask())
                    line += QStringLiteral(" [%1,%2 %3x%4]")
                                .arg(part.x())
                                .arg(part.y())
                                .arg(part.width())
                                .arg(part.height());
            lines << line;
        }
    }
    return lines;
}

// Run in a copy of this program started by ScaledLayoutIsTheSameInDeviceIndependentPixels.
TEST(HighDensity, WriteLayout) {
    const QString out = qEnvironmentVariable("QX_LAYOUT_FILE");
    if (out.isEmpty())
        GTEST_SKIP() << "run by ScaledLayoutIsTheSameInDeviceIndependentPixels";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("ratio %1\n").arg(qApp->devicePixelRatio()).toUtf8());
    file.write(LayoutOfMainWindow().join(u'\n').toUtf8());
}

TEST(HighDensity, ScaledLayoutIsTheSameInDeviceIndependentPixels) {
    if (qApp->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "compares the scaled screens with this one at 1";
    const QStringList here = LayoutOfMainWindow();
    ASSERT_GT(here.size(), 20);
    for (const char* scale : {"2", "1.5"}) {
        QTemporaryDir folder;
        const QString out = folder.filePath(QStringLiteral("layout.txt"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QX_TEST_SCALE_FACTOR"), QString::fromLatin1(scale));
        environment.insert(QStringLiteral("QX_LAYOUT_FILE"), out);
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=HighDensity.WriteLayout")});
        ASSERT_TRUE(copy.waitForFinished(120000));
        ASSERT_EQ(copy.exitCode(), 0);
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList there = QString::fromUtf8(file.readAll()).split(u'\n');
        EXPECT_EQ(there.takeFirst(), QStringLiteral("ratio %1").arg(QString::fromLatin1(scale)));
        EXPECT_EQ(there.join(u'\n').toStdString(), here.join(u'\n').toStdString())
            << "at scale factor " << scale;
    }
}

// The largest difference of one colour channel between two images of one size.
int LargestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int shift : {0, 8, 16, 24})
                largest = qMax(largest, qAbs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return largest;
}

// Each picture of every list at the screen's pixels: the SVG drawn at that size, not a
// picture of the list's size enlarged.
TEST(HighDensity, PicturesAreDrawnAtTheScreensPixels) {
    const qreal ratio = qApp->devicePixelRatio();
    const struct {
        TImageList List;
        const char* Folder;
        int Count;
    } lists[] = {{TImageList::imlIcon24, "icon24", 11},
                 {TImageList::imlUpdatePhase, "phase", 4},
                 {TImageList::imlSoftEnabled, "softstate", 4},
                 {TImageList::imlBrowserIcon, "browser", 3},
                 {TImageList::imlLoading, "loading", 4}};
    for (const auto& list : lists) {
        for (int i = 0; i < list.Count; ++i) {
            const QPixmap picture = ImageListPicture(list.List, i);
            const QSize size = ImageListSize(list.List);
            EXPECT_EQ(picture.deviceIndependentSize().toSize(), size) << list.Folder << i;
            EXPECT_EQ(picture.size(), size * ratio) << list.Folder << i;
            QImage direct(size * ratio, QImage::Format_ARGB32_Premultiplied);
            direct.fill(Qt::transparent);
            QPainter painter(&direct);
            QSvgRenderer(QStringLiteral(":/pictures/%1/%2.svg")
                             .arg(QString::fromLatin1(list.Folder))
                             .arg(i, 2, 10, QLatin1Char('0')))
                .render(&painter);
            painter.end();
            EXPECT_LE(LargestDifference(picture.toImage().convertToFormat(direct.format()), direct),
                      2)
                << list.Folder << i;
        }
    }
    // A picture drawn into a scratch bitmap, as the update panel's headers are, stays sharp.
    const QPixmap canvas = PictureCanvas({150, 40});
    EXPECT_EQ(canvas.size(), QSize(150, 40) * ratio);
    EXPECT_EQ(canvas.devicePixelRatio(), ratio);
}

// The drawn button on the screen: every device row of its face has one of the gradient's
// colours at 1×, running from the first to the last without a blend between two rows; its
// round shape is the same region in device-independent pixels.
TEST(HighDensity, DrawnButtonKeepsItsGradientAndShape) {
    QWidget form;
    form.resize(300, 100);
    auto* button = new TplButton(&form);
    button->SetButtonStyle(bsFlatNoFrame);
    button->SetGradBeginColor(QColor(0xE4, 0xE4, 0xE4));
    button->SetGradEndColor(QColor(0x40, 0x40, 0x40));
    button->CaptionA().SetCaption(QString());
    button->setFocusPolicy(Qt::NoFocus); // no focus mark across the rows
    form.show();
    button->resize(200, 63);
    QApplication::processEvents();

    QImage rows(button->size(), QImage::Format_RGB32);
    {
        QPainter painter(&rows);
        button->PaintButton(painter);
    }
    QList<QRgb> gradient;
    for (int y = 0; y < rows.height(); ++y)
        gradient << (rows.pixel(100, y) & 0xFFFFFF);

    const QImage shown = button->grab().toImage();
    const qreal ratio = qApp->devicePixelRatio();
    ASSERT_EQ(shown.size(), button->size() * ratio);
    qsizetype last = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const qsizetype at = gradient.indexOf(shown.pixel(shown.width() / 2, y) & 0xFFFFFF, last);
        ASSERT_GE(at, 0) << "device row " << y << " is no colour of the gradient: " << std::hex
                         << (shown.pixel(shown.width() / 2, y) & 0xFFFFFF) << " after "
                         << gradient[last];
        last = at;
    }
    EXPECT_EQ(shown.pixel(shown.width() / 2, 0) & 0xFFFFFF, gradient.first());
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() - 1) & 0xFFFFFF, gradient.last());

    // A picture drawn for the screen is centred by its size in device-independent pixels.
    QPixmap picture = PictureCanvas({24, 24});
    picture.fill(Qt::black);
    button->Image().SetPicture({TplPicture::pkIcon, picture});
    button->Image().SetHorzCenter(true);
    button->Image().SetVertCenter(true);
    button->grab();
    EXPECT_EQ(button->Image().Left(), (200 - 24) / 2);
    EXPECT_EQ(button->Image().Top(), (63 - 24) / 2);

    button->SetButtonStyle(bsRoundRect);
    QApplication::processEvents();
    EXPECT_FALSE(button->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(button->mask().contains(QPoint(100, 31)));
}

} // namespace
