/*
 * Opens the update history dialog on a FileList.dat written to a sandbox folder and checks the
 * rows it lists, their order and the number it returns. SoftID and RollbackMode are set before
 * exec(). As exec() blocks, the checks run in the callback given to WhenModal beforehand, which
 * must also close the dialog.
 */
#include "update/ui/FormUpdateLog.h"
#include "common/Cp932.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An applied history line of product softID.
QString HistoryLine(int id, int softID, const QString& category) {
    // Chained arg() calls fill the lowest marker left, at all its places, so the order of the
    // calls matters. The day stays one digit: id 12 gives 12 % 9 + 1 = 4, hence 2011/06/04.
    return QStringLiteral("%1\\2011/06/01\\%2\\%3\\%2\\説明\\タイトル%1\\p%1.zip\\0.5\\True"
                          "\\2011/06/0%4 10:00:00\\2011/06/01 09:00:00\\1")
        .arg(id)
        .arg(softID)
        .arg(category)
        .arg(id % 9 + 1);
}

class UpdateLogTest : public ::testing::Test {
protected:
    void WriteHistory(const QStringList& lines) {
        QFile file(FSandbox.ProgramFolder() + QStringLiteral("FileList.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Cp932::Encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }

    static QStringList Column0(const TFileGrid& grid) {
        QStringList ids;
        // Row 0 is the heading.
        for (int r = 1; r < grid.RowCount(); ++r)
            ids << grid.Cell(0, r);
        return ids;
    }

    // gtest builds a new fixture for each test; the test without a history counts on finding no
    // FileList.dat at its start.
    TToolSandbox FSandbox;
};

TEST_F(UpdateLogTest, RollbackReturnsTheChosenRowsNumber) {
    WriteHistory({HistoryLine(12, 7, QStringLiteral("分類A")),
                  HistoryLine(13, 8, QStringLiteral("他")),
                  HistoryLine(15, 7, QStringLiteral("分類B"))});
    struct TCase {
        int Row;
        const char* Expected;
    };
    for (const TCase c : {TCase{2, "12"}, TCase{3, "0"}}) {
        SCOPED_TRACE(c.Expected);
        TfrmUpdateLog dialog(nullptr);
        dialog.SoftID = 7;
        dialog.RollbackMode = true;
        WhenModal([&](QWidget*) {
            EXPECT_EQ(Column0(*dialog.grdFileList), (QStringList{"15", "12", "0"}));
            EXPECT_TRUE(dialog.btnRollback->isVisible());
            // The initial-state entry takes the category of the product's first history line.
            EXPECT_TRUE(dialog.grdFileList->Cell(1, 3).contains(QStringLiteral("分類A")));
            EXPECT_EQ(dialog.grdFileList->Cell(4, 3), QStringLiteral("2000/01/01 00:00:00"));
            dialog.grdFileList->SetRow(c.Row);
            // Grid rows count the heading, the table's own row heights do not: grid row 2 is table
            // row 1.
            EXPECT_EQ(dialog.grdFileList->rowHeight(c.Row - 1), TFileGrid::kSelectedRowHeight);
            dialog.btnRollback->click();
        });
        ASSERT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.SelectedID(), QString::fromLatin1(c.Expected));
    }
}

TEST_F(UpdateLogTest, HeadingClicksSortAndEscapeCancels) {
    WriteHistory(
        {HistoryLine(12, 7, QStringLiteral("分類")), HistoryLine(15, 7, QStringLiteral("分類"))});
    TfrmUpdateLog dialog(nullptr);
    dialog.SoftID = 7;
    WhenModal([&](QWidget*) {
        EXPECT_FALSE(dialog.btnRollback->isVisible());
        // The dialog opens newest first, so the first click on the ID column turns the order to
        // ascending and the second turns it back.
        dialog.grdFileListMouseDown(0);
        EXPECT_EQ(Column0(*dialog.grdFileList), (QStringList{"0", "12", "15"}));
        dialog.grdFileListMouseDown(0);
        EXPECT_EQ(Column0(*dialog.grdFileList), (QStringList{"15", "12", "0"}));
        // A click on a column that sorts nothing leaves the rows.
        dialog.grdFileListMouseDown(4);
        EXPECT_EQ(Column0(*dialog.grdFileList), (QStringList{"15", "12", "0"}));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(UpdateLogTest, NoHistoryShowsTheInitialStateAloneAndAllProductsShowsEveryLine) {
    {
        TfrmUpdateLog dialog(nullptr);
        dialog.SoftID = 7;
        WhenModal([&](QWidget*) {
            EXPECT_EQ(Column0(*dialog.grdFileList), QStringList{"0"});
            // The blank line after the title is the category, which no history line supplies here.
            EXPECT_TRUE(
                dialog.grdFileList->Cell(1, 1).contains(QStringLiteral("初期出荷状態\r\n\r\n")));
            dialog.reject();
        });
        dialog.exec();
    }
    WriteHistory(
        {HistoryLine(12, 7, QStringLiteral("a")), HistoryLine(13, 8, QStringLiteral("b"))});
    TfrmUpdateLog dialog(nullptr);
    // Product 0 stands for all products: no filter, and no initial-state row either.
    dialog.SoftID = 0;
    WhenModal([&](QWidget*) {
        EXPECT_EQ(Column0(*dialog.grdFileList), (QStringList{"13", "12"}));
        dialog.reject();
    });
    dialog.exec();
}

} // namespace
