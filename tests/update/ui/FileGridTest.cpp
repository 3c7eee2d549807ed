// The update grid's texts as FillGrid lays them out in both layouts, made from what the grid
// kept of each entry, and the texts set on single cells until the next fill.

#include "common/DateTime.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"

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

} // namespace
