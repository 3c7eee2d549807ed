/*
 * Drives the dialog that edits one software entry and checks what reaches the entry afterwards.
 * The fixture prepares a program folder with an executable, a registry file and an entry that fits
 * them. Run then opens the dialog modally on that entry and performs the test's action from inside
 * it. The dialog works on the fixture's entry through a pointer, so the tests read FEntry once Run
 * has returned. Each action must close the dialog by a button or a key, or Run would not come
 * back.
 */
#include "inventory/ui/FormSoftElement.h"
#include "common/ui/FileDialogs.h"
#include "inventory/SoftList.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ToolSandbox.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class SoftElementDialogTest : public ::testing::Test {
protected:
    // Also called by a test to restore the entry between cases. Files are opened for writing only,
    // which empties them, so a second call is possible. FManualPath and FUpdateMode are not set
    // here, and a test that repeats the call must reset them itself.
    void SetUp() override {
        FFolder = FSandbox.ProgramFolder() + QStringLiteral("korven/");
        QDir().mkpath(FFolder);
        QFile exe(FFolder + QStringLiteral("Korven9.exe"));
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        // The registry knows the product, so detection runs on the folder the user gives.
        QFile registry(QFile::decodeName(qgetenv("QX_REGISTRY")));
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        registry.write("[SOFTWARE\\Quorin\\Korven9]\nPATH=/nowhere/\n");
        // Closed here so that the text is in the file before the dialog reads it.
        registry.close();
        FEntry.FRegKey = QStringLiteral("SOFTWARE\\Quorin\\Korven9\\");
        FEntry.FVersion = QStringLiteral("9.0");
        FEntry.FSoftID = 12;
        FEntry.FTitle = QStringLiteral("Korven9 表示");
        FEntry.FExeName = QStringLiteral("Korven9");
        FEntry.FInstallPath = FFolder;
        FEntry.FFound = true;
        FEntry.FLastHistoryNo = 40;
        // A fixed day that serves as a mark: any other value later means the dialog has changed
        // the date.
        FEntry.FLastHistoryDate = 40000;
    }

    // Shows the dialog on the entry, lets the action act on it and returns the result.
    int Run(const std::function<void(TfrmSoftElement&)>& action) {
        TfrmSoftElement dialog(nullptr);
        dialog.SetSoftElement(&FEntry);
        // The action has to be registered first, because exec does not return until the dialog is
        // closed.
        WhenModal([&](QWidget*) { action(dialog); });
        return dialog.exec();
    }

    TToolSandbox FSandbox;
    QString FFolder;
    TSoftElement FEntry;
};

TEST_F(SoftElementDialogTest, ShowsTheEntry) {
    Run([&](TfrmSoftElement& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("更新するソフトウェア情報の変更"));
        EXPECT_EQ(d.Label1->text(), FEntry.FTitle);
        EXPECT_EQ(d.edtInstallPath->text(), FFolder);
        EXPECT_EQ(d.edtLogNo->text(), QStringLiteral("40"));
        EXPECT_EQ(d.edtLogNo->alignment() & Qt::AlignRight, Qt::AlignRight);
        EXPECT_EQ(d.cboUpdateMode->currentIndex(), 0);
        EXPECT_EQ(d.edtInstallPath->geometry(), QRect(100, 62, 329, 19));
        // Ends the modal loop without writing to the entry.
        d.btnCancel->click();
    });
}

// Each case edits one control at most and then applies, and the expected values show that the
// other fields stay as they were.
TEST_F(SoftElementDialogTest, ApplyWritesOnlyWhatChanged) {
    struct TCase {
        const char* Name;
        std::function<void(TfrmSoftElement&)> Edit;
        QString Folder;
        bool ManualPath;
        int HistoryNo;
        bool DateMoved;
        int UpdateMode;
    };
    // The same folder without its last character, the separator. The dialog must put the separator
    // back, yet still mark the path as set by hand, so the text is compared before it is
    // completed.
    const QString bare = FFolder.chopped(1);
    const std::vector<TCase> cases = {
        {"untouched", [](TfrmSoftElement&) {}, FFolder, false, 40, false, 0},
        {"folder without its separator counts as changed",
         [&](TfrmSoftElement& d) { d.edtInstallPath->setText(bare); }, FFolder, true, 40, false, 0},
        {"emptied number resets to 0", [](TfrmSoftElement& d) { d.edtLogNo->clear(); }, FFolder,
         false, 0, true, 0},
        {"do not update", [](TfrmSoftElement& d) { d.cboUpdateMode->setCurrentIndex(1); }, FFolder,
         false, 40, false, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        FEntry.FManualPath = false;
        FEntry.FUpdateMode = 0;
        EXPECT_EQ(Run([&](TfrmSoftElement& d) {
                      c.Edit(d);
                      d.btnApply->click();
                  }),
                  QDialog::Accepted);
        EXPECT_EQ(FEntry.FInstallPath, c.Folder);
        EXPECT_EQ(FEntry.FManualPath, c.ManualPath);
        EXPECT_EQ(FEntry.FLastHistoryNo, c.HistoryNo);
        // Only the case that changes the history number moves the date. Its emptied field counts
        // as 0, which differs from 40.
        EXPECT_EQ(FEntry.FLastHistoryDate != 40000, c.DateMoved);
        EXPECT_EQ(FEntry.FUpdateMode, c.UpdateMode);
        // True in each case, since the folder stays the one where SetUp put the executable.
        EXPECT_TRUE(FEntry.FFound);
    }
}

TEST_F(SoftElementDialogTest, CancelAndEscapeLeaveTheEntry) {
    // There is no new SetUp between the two rounds, so the second also relies on the first having
    // left the entry alone.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        EXPECT_EQ(Run([&](TfrmSoftElement& d) {
                      d.edtLogNo->setText(QStringLiteral("3"));
                      d.edtInstallPath->setText(QStringLiteral("/elsewhere/"));
                      if (escape)
                          QTest::keyClick(&d, Qt::Key_Escape);
                      else
                          d.btnCancel->click();
                  }),
                  QDialog::Rejected);
        EXPECT_EQ(FEntry.FLastHistoryNo, 40);
        EXPECT_EQ(FEntry.FInstallPath, FFolder);
    }
}

TEST_F(SoftElementDialogTest, FolderChooserAsksForTheExecutableAndHistoryFillsTheNumber) {
    TOpenFileRequest asked;
    // The answerer stands in for the file dialog, notes the request and returns a chosen file. It
    // refers to the local variable asked, so the previous one must be put back before the test
    // ends.
    const TOpenFileAnswerer previous = SetOpenFileAnswerer([&](const TOpenFileRequest& r) {
        asked = r;
        return QStringList{QStringLiteral("/opt/other/Korven9.exe")};
    });
    Run([&](TfrmSoftElement& d) {
        d.OnSearchLog = [](QWidget*, int softID, QString& number) {
            // Derives the number from the id it is given, so 1200 in the field proves that id 12
            // was passed.
            number = QString::number(softID * 100);
            return true;
        };
        d.btnChangeInstallPath->click();
        d.btnSearchLog->click();
        EXPECT_EQ(d.edtInstallPath->text(), QStringLiteral("/opt/other/"));
        EXPECT_EQ(d.edtLogNo->text(), QStringLiteral("1200"));
        d.btnApply->click();
    });
    SetOpenFileAnswerer(previous);
    // The chooser must start in the entry's present folder and ask for the entry's FExeName with
    // ".exe" added.
    EXPECT_EQ(asked.Folder, FFolder);
    EXPECT_EQ(asked.Filter, QStringLiteral("指定ファイル (Korven9.exe)"));
    EXPECT_EQ(asked.FileName, QStringLiteral("Korven9.exe"));
    // The new folder is kept and detection finds no executable there.
    EXPECT_EQ(FEntry.FInstallPath, QStringLiteral("/opt/other/"));
    EXPECT_TRUE(FEntry.FManualPath);
    EXPECT_FALSE(FEntry.FFound);
    EXPECT_EQ(FEntry.FLastHistoryNo, 1200);
}

} // namespace
