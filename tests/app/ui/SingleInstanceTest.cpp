#include "app/ui/SingleInstance.h"
#include "app/CommandLine.h"
#include "platform/NamedMutex.h"
#include "support/ScopedEnv.h"
#include "support/ui/ScriptedBoxes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(SingleInstanceTest, SecondCopySaysSoAndRaisesTheFirst) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());

    TSingleInstance first;
    ASSERT_TRUE(first.IsFirst());
    int raised = 0;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));

    // The lock is per open file, so a second holder in this process counts as a second copy.
    TSingleInstance second;
    EXPECT_FALSE(second.IsFirst());
    const QStringList before = QDir(runtime.path()).entryList(QDir::Files | QDir::System);
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    EXPECT_EQ(TSingleInstance::RunAsSecondInstance(), 0);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text,
              QStringLiteral("QXアップデート＆サポートツールは既に起動しています。"));
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("起動チェック"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miWarning);
    EXPECT_EQ(boxes.Shown()[0].Buttons, mbOK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 3000));
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Files | QDir::System), before);
}

TEST(SingleInstanceTest, SecondCopyEndsWhenTheFirstDoesNotAnswer) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    TSingleInstance first; // holds the mutex, still starting: no socket yet
    ASSERT_TRUE(first.IsFirst());
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    EXPECT_EQ(TSingleInstance::RunAsSecondInstance(), 0);
    EXPECT_EQ(boxes.Count(), 1);
}

// A command-line run holds the tool's mutex and its own mark beside it (as CommandLineTest
// shows of the running program): a window started meanwhile says so and raises nothing.
TEST(SingleInstanceTest, WindowRefusesWhileACommandLineRunHoldsTheLock) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    const NamedMutex mark(CommandLine::kCommandLineMutexName);
    const NamedMutex tool(CommandLine::kToolMutexName);
    ASSERT_TRUE(mark.Held() && tool.Held());

    TSingleInstance window;
    EXPECT_FALSE(window.IsFirst());
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    EXPECT_EQ(TSingleInstance::RunAsSecondInstance(), 0);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("コマンドラインでアップデートを実行中です。\r\n"
                                                    "終了してから起動してください。"));
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("起動チェック"));
}

} // namespace
