// The update grid's geometry: the heading and row heights of its layouts, the 140-pixel
// selected row, and the description column fitted to the grid's width, also when the grid was
// resized while hidden (the update page fills it before showing it).

#include "update/ui/FileGrid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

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
