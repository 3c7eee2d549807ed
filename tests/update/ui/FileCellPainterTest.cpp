// The update grid's cell painter drawn on an image: where each column puts its text, which
// columns break lines, and that the cell's background is filled and nothing outside it.

#include "update/ui/FileGrid.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Tall enough for four lines of text.
const QRect kCell(10, 10, 100, 80);
const QColor kOutside(Qt::white);
const QColor kBackground(255, 255, 200);

QFont CellFont() {
    QFont font;
    font.setPixelSize(12);
    return font;
}

QImage Paint(int col, int row, const QString& text) {
    QImage image(kCell.right() + 11, kCell.bottom() + 11, QImage::Format_RGB32);
    image.fill(kOutside);
    QPainter painter(&image);
    PaintFileCell(painter, kCell, col, row, text, kBackground, Qt::black, CellFont());
    painter.end();
    return image;
}

// The box of the pixels that are neither the background nor the outside.
QRect Ink(const QImage& image) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != kBackground.rgb() && pixel != kOutside.rgb())
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

enum class TH { Left, Centre, Right };
enum class TV { Top, Centre };

TEST(FileCellPainterTest, EachColumnPlacesItsText) {
    struct TCase {
        const char* Name;
        int Col;
        int Row;
        TH Horizontal;
        TV Vertical;
    };
    const TCase cases[] = {
        {"heading", 2, 0, TH::Centre, TV::Centre},
        {"heading of the ID column", 0, 0, TH::Centre, TV::Centre},
        {"ID", 0, 1, TH::Right, TV::Centre},
        {"category", 1, 1, TH::Left, TV::Top},
        {"description", 2, 3, TH::Left, TV::Top},
        {"index", 3, 1, TH::Left, TV::Centre},
        {"progress", 4, 1, TH::Right, TV::Centre},
        {"size", 5, 1, TH::Centre, TV::Centre},
        {"state", 6, 2, TH::Left, TV::Centre},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QRect ink = Ink(Paint(c.Col, c.Row, QStringLiteral("8888")));
        ASSERT_FALSE(ink.isEmpty());
        ASSERT_TRUE(kCell.contains(ink));
        const int leftGap = ink.left() - kCell.left();
        const int rightGap = kCell.right() - ink.right();
        switch (c.Horizontal) {
        case TH::Left: // 2 pixels in, plus the glyph's own bearing
            EXPECT_GE(leftGap, 2);
            EXPECT_LE(leftGap, 4);
            break;
        case TH::Right: // 3 pixels in, plus the bearing
            EXPECT_GE(rightGap, 3);
            EXPECT_LE(rightGap, 5);
            break;
        case TH::Centre:
            EXPECT_LE(std::abs(leftGap - rightGap), 2);
            break;
        }
        const int topGap = ink.top() - kCell.top();
        const int bottomGap = kCell.bottom() - ink.bottom();
        if (c.Vertical == TV::Top) {
            EXPECT_GE(topGap, 2); // 2 pixels in, plus the font's leading above the digits
            EXPECT_LE(topGap, 9);
        } else {
            // Digits take only part of the line box, so their centre is off by a few pixels.
            EXPECT_LE(std::abs(bottomGap - topGap), 4);
        }
    }
}

TEST(FileCellPainterTest, OnlyTheTextColumnsBreakLinesAtEveryKindOfLineEnd) {
    const QString text = QStringLiteral("88\r\n88\r88\n88");
    struct TCase {
        int Col;
        int Lines;
        int Pitch;
    };
    const int single = QFontMetrics(CellFont()).lineSpacing();
    for (const TCase c : {TCase{1, 4, TFileGrid::kLinePitch}, TCase{2, 4, TFileGrid::kLinePitch},
                          TCase{0, 1, single}, TCase{6, 1, single}}) {
        SCOPED_TRACE(c.Col);
        const QRect ink = Ink(Paint(c.Col, 1, text));
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.height(), (c.Lines - 1) * c.Pitch);
        EXPECT_LE(ink.height(), c.Lines * c.Pitch);
    }
}

// An entry's column 1 holds three lines (title, category, date and size) and must show all
// three in a 45-pixel row, as with the grid's 12-pixel Tahoma, also when a Japanese face with a
// taller line box draws the text.
TEST(FileCellPainterTest, ThreeLinesOfAnEntryFitItsRow) {
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(12);
    const QRect cell(10, 10, 160, 80);
    for (const int col : {1, 2}) {
        SCOPED_TRACE(col);
        QImage image(cell.right() + 11, cell.bottom() + 11, QImage::Format_RGB32);
        image.fill(kOutside);
        QPainter painter(&image);
        PaintFileCell(
            painter, cell, col, 1,
            QStringLiteral("Korven9 保存エラーの修正\r\n不具合修正\r\n2011/06/01　0.01MB"),
            kBackground, Qt::black, tahoma);
        painter.end();
        const QRect ink = Ink(image);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LT(ink.bottom(), cell.top() + 45);
        // Three lines, not one squeezed over another: the third line starts 30 pixels down.
        EXPECT_GT(ink.height(), 30 + 8);
    }
}

// The state column is 75 pixels wide; at the shipped face "ダウンロード中" is wider and is drawn
// smaller instead of losing its last character at the cell's edge.
TEST(FileCellPainterTest, ALineWiderThanItsCellIsDrawnSmallerNotCut) {
    const QString state = QStringLiteral("ダウンロード中");
    ASSERT_GT(QFontMetrics(CellFont()).horizontalAdvance(state), 75 - 2);
    const QRect cell(10, 10, 75, 20);
    QImage image(cell.right() + 11, cell.bottom() + 11, QImage::Format_RGB32);
    image.fill(kOutside);
    QPainter painter(&image);
    PaintFileCell(painter, cell, 6, 1, state, kBackground, Qt::black, CellFont());
    painter.end();
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty());
    // A cut line runs into the cell's last column; a whole one ends before it.
    EXPECT_LT(ink.right(), cell.right() - 1);
    EXPECT_GT(ink.width(), 7 * 9); // all seven characters, none under 10 pixels
}

TEST(FileCellPainterTest, FillsTheCellAndOnlyTheCell) {
    const QImage image = Paint(6, 1, QString());
    EXPECT_TRUE(Ink(image).isEmpty());
    for (const QPoint p : {kCell.topLeft(), kCell.bottomRight(), kCell.center()})
        EXPECT_EQ(image.pixel(p), kBackground.rgb());
    for (const QPoint p : {kCell.topLeft() - QPoint(1, 1), kCell.bottomRight() + QPoint(1, 1)})
        EXPECT_EQ(image.pixel(p), kOutside.rgb());
}

} // namespace
