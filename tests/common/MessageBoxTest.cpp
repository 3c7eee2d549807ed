// The one message-box function: the default button each box names, and boxes asked from a
// worker thread.

#include "common/MessageBox.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

struct TDefaultCase {
    const char* Name;
    TMsgButtons Buttons;
    TMsgResult Default;
};
void PrintTo(const TDefaultCase& c, std::ostream* os) {
    *os << c.Name;
}

// Runs call on a thread of its own while the main thread serves its events.
template <class F> void OnWorker(F call) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
}

} // namespace

class MessageBoxDefaultTest : public ::testing::TestWithParam<TDefaultCase> {};

// With nobody to answer, a box takes the default it names, not the first of its buttons: the
// close question defaults to Cancel, so an unanswered question must not abort a run.
TEST_P(MessageBoxDefaultTest, UnansweredBoxTakesItsDefault) {
    const TDefaultCase& c = GetParam();
    const TMessageBoxAnswerer previous = SetMessageBoxAnswerer(nullptr);
    EXPECT_EQ(ShowMessageBox("text", "caption", miWarning, c.Buttons, c.Default), c.Default);
    SetMessageBoxAnswerer(previous);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxDefaultTest,
                         ::testing::Values(TDefaultCase{"OK", mbOK, mrOK},
                                           TDefaultCase{"OKCancelOnCancel", mbOKCancel, mrCancel},
                                           TDefaultCase{"OKCancelOnOK", mbOKCancel, mrOK},
                                           TDefaultCase{"YesNoOnNo", mbYesNo, mrNo},
                                           TDefaultCase{"YesNoCancelOnCancel", mbYesNoCancel,
                                                        mrCancel}),
                         [](const auto& info) { return std::string(info.param.Name); });

class MessageBoxAnswererTest : public ::testing::Test {
protected:
    void TearDown() override { SetMessageBoxAnswerer(FPrevious); }
    TMessageBoxAnswerer FPrevious = SetMessageBoxAnswerer(nullptr);
};

// A box asked from a worker is answered on the main thread with the whole request, and its
// answer reaches the worker.
TEST_F(MessageBoxAnswererTest, BoxFromAWorkerIsAnsweredOnTheMainThread) {
    QThread* answeredOn = nullptr;
    TMessageBoxRequest seen{};
    SetMessageBoxAnswerer([&](const TMessageBoxRequest& request) {
        answeredOn = QThread::currentThread();
        seen = request;
        return mrNo;
    });
    TMsgResult answer = mrOK;
    OnWorker([&] { answer = ShowMessageBox("question", "caption", miQuestion, mbYesNo, mrYes); });
    EXPECT_EQ(answer, mrNo);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen.Text, "question");
    EXPECT_EQ(seen.Caption, "caption");
    EXPECT_EQ(seen.Icon, miQuestion);
    EXPECT_EQ(seen.Buttons, mbYesNo);
    EXPECT_EQ(seen.DefaultButton, mrYes);
}

// An answerer that fails raises its exception in the worker that asked, not in the main
// thread's event loop.
TEST_F(MessageBoxAnswererTest, AnswerersExceptionReachesTheWorker) {
    SetMessageBoxAnswerer(
        [](const TMessageBoxRequest&) -> TMsgResult { throw std::runtime_error("no window"); });
    bool caught = false;
    OnWorker([&] {
        try {
            ShowMessageBox("text", "caption", miError, mbOK, mrOK);
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(caught);
}
