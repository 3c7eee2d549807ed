// The update grid's texts as FillGrid lays them out in both layouts, made from what the grid
// kept of each entry, and the texts set on single cells until the next fill.
// Its geometry: the heading and row heights, the 140-pixel selected row, and the description
// column fitted to the grid's width, also when the grid was resized while hidden (the update
// page fills it before showing it).

#include "update/ui/FileGrid.h"
#include "common/DateTime.h"
#include "update/FileList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<TFileElement> Entry(int id, bool applied) {
    auto e = std::make_unique<TFileElement>();
    e->FID = id;
    e->FRegistDate = DateTime::Parse(QStringLiteral("2011/06/01"));
    e->FCategory = QStringLiteral("表示ソフト");
    e->FTitle = QStringLiteral("新版<br>ver%1").arg(id);
    e->FDescription = {QStringLiteral("一行目"), QString(), QStringLiteral("三行目")};
    e->FSize = 1.5;
    e->FApplied = applied;
    e->FUpdateDate = DateTime::Parse(QStringLiteral("2011/06/02 10:20:30"));
    return e;
}

QStringList Row(const TFileGrid& grid, int row) {
    QStringList texts;
    for (int c = 0; c < grid.ColCount(); ++c)
        texts << grid.Cell(c, row);
    return texts;
}

TEST(FileGrid, FillShowsEachEntryOfTheLayoutsKindAndKeepsItsTextsWithoutTheList) {
    struct TCase {
        bool History;
        QStringList Heading;
        QStringList Row1;
    };
    const QString title = QStringLiteral("新版\r\nver%1\r\n表示ソフト\r\n2011/06/01　1.5MB");
    const QString description = QStringLiteral("一行目\r\n\r\n三行目\r\n");
    const TCase cases[] = {
        {false,
         {"ID", "分類/登録日", "説明", "Index", "進行", "サイズ", "状態"},
         {"31", title.arg(31), description, "2", "", "", ""}},
        {true,
         {"ID", "分類/登録日", "説明", "Index", "更新日", "", ""},
         {"30", title.arg(30), description, "1", "2011/06/02 10:20:30", "", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.History);
        TFileGrid grid(nullptr);
        {
            auto list = std::make_unique<TFileList>();
            list->Add(Entry(29, true));
            list->Add(Entry(30, true));
            list->Add(Entry(31, false));
            SetupGrid(grid, c.History);
            FillGrid(*list, grid, c.History);
        }
        // The list is gone: the grid shows what it kept.
        EXPECT_EQ(grid.RowCount(), c.History ? 3 : 2);
        EXPECT_EQ(Row(grid, 0), c.Heading);
        EXPECT_EQ(Row(grid, c.History ? 2 : 1), c.Row1);
    }
}

TEST(FileGrid, TextsSetOnCellsWinUntilTheNextFill) {
    TFileList list;
    list.Add(Entry(40, false));
    list.Add(Entry(41, false));
    TFileGrid grid(nullptr);
    SetupGrid(grid, false);
    FillGrid(list, grid, false);
    grid.SetCell(4, 2, QStringLiteral("1048"));
    grid.SetCell(0, 1, QStringLiteral("99"));
    EXPECT_EQ(grid.Cell(4, 2), QStringLiteral("1048"));
    EXPECT_EQ(grid.FindRow(QStringLiteral("99")), 1);
    EXPECT_EQ(grid.FindRow(QStringLiteral("41")), 2);
    EXPECT_EQ(grid.FindRow(QStringLiteral("40")), -1);
    // Cells outside the grid take nothing.
    grid.SetCell(7, 1, QStringLiteral("x"));
    grid.SetCell(0, 3, QStringLiteral("x"));
    EXPECT_EQ(grid.Cell(7, 1), QString());
    EXPECT_EQ(grid.Cell(0, 3), QString());

    FillGrid(list, grid, false);
    EXPECT_EQ(grid.Cell(4, 2), QString());
    EXPECT_EQ(grid.Cell(0, 1), QStringLiteral("40"));
    // Fewer rows: the texts of the rows that went are gone with them.
    grid.SetCell(5, 2, QStringLiteral("2500"));
    grid.SetRowCount(2);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.Cell(5, 2), QString());
    EXPECT_EQ(grid.Cell(0, 2), QString());
}

constexpr int kOtherColumns = 35 + 160 + 45 + 45 + 75; // pending layout, without the description

// A pending-layout grid of a given size with three data rows, in a shown window.
class FileGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        FWindow.resize(900, 600);
        FGrid = new TFileGrid(&FWindow);
        FGrid->setGeometry(0, 0, 700, 400);
        FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FWindow.show();
        SetupGrid(*FGrid, false);
        FGrid->SetRowCount(4);
    }

    QWidget FWindow;
    TFileGrid* FGrid = nullptr;
};

TEST_F(FileGridTest, DescriptionTakesTheRestOfTheClientWidth) {
    struct TCase {
        const char* Name;
        int Width;
        bool Hidden;
    };
    const TCase cases[] = {
        {"wide", 800, false},
        {"narrow: the description keeps 200 pixels", 400, false},
        {"resized while hidden", 760, true},
        {"shrunk while hidden", 520, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FGrid->setVisible(!c.Hidden);
        FGrid->resize(c.Width, 400);
        FitGridColumns(*FGrid);
        const int client = c.Width - 2 * FGrid->frameWidth();
        EXPECT_EQ(FGrid->columnWidth(2), std::max(200, client - kOtherColumns - 30));
        FGrid->show();
        EXPECT_EQ(FGrid->viewport()->width(), client);
    }
}

TEST_F(FileGridTest, RowHeightsFollowTheSelection) {
    EXPECT_EQ(FGrid->horizontalHeader()->height(), TFileGrid::kHeadingHeight);
    EXPECT_EQ(TFileGrid::kHeadingHeight, 20);
    EXPECT_EQ(FGrid->rowHeight(1), 45);
    EXPECT_EQ(FGrid->rowHeight(2), 45);
    FGrid->SetRow(2);
    EXPECT_EQ(FGrid->rowHeight(1), 140);
    FGrid->SetRow(3);
    EXPECT_EQ(FGrid->rowHeight(1), 45);
    EXPECT_EQ(FGrid->rowHeight(2), 140);
    // A disabled grid changes its current row without changing heights.
    FGrid->setEnabled(false);
    FGrid->SetRow(1);
    EXPECT_EQ(FGrid->Row(), 1);
    EXPECT_EQ(FGrid->rowHeight(0), 45);
    EXPECT_EQ(FGrid->rowHeight(2), 140);
}

} // namespace

// A run changes the progress cells far more often than a screen shows frames: the grid
// repaints at most about once a frame, however often the cells change and the event loop
// runs between the changes, and the last text is always painted.
TEST(FileGrid, CellChangesRepaintAtMostOnceAFrameAndTheLastIsPainted) {
    TFileList list;
    list.Add(Entry(50, false));
    TFileGrid grid(nullptr);
    SetupGrid(grid, false);
    FillGrid(list, grid, false);
    grid.resize(800, 300);
    grid.show();
    QCoreApplication::processEvents();

    struct TPaintCounter : QObject {
        int Paints = 0;
        int Value = 0;         // the value last set when the cell is painted
        int PaintedValue = -1; // what the last paint showed
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                ++Paints;
                PaintedValue = Value;
            }
            return false;
        }
    } counter;
    grid.viewport()->installEventFilter(&counter);

    constexpr int kChanges = 400;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 1; i <= kChanges; ++i) {
        counter.Value = i;
        grid.SetCell(4, 1, QString::number(i));
        QCoreApplication::processEvents(); // a notification per pass, as during a run
    }
    const qint64 ms = elapsed.elapsed();
    // Never more than one paint per 16 ms frame (plus the first and the last).
    EXPECT_LE(counter.Paints, ms / 16 + 3) << counter.Paints << " paints in " << ms << " ms";
    QElapsedTimer settle;
    settle.start();
    while (counter.PaintedValue != kChanges && settle.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(counter.PaintedValue, kChanges) << "the last change is painted";
    EXPECT_EQ(grid.Cell(4, 1), QString::number(kChanges));
}
