/*
 * Answers a message box by handing a request to the installed answerer, or to stderr when none is
 * set. ShowMessageBox takes its own copy of the answerer under the lock and calls it with the lock
 * released, so an answerer may itself show a box or install another answerer.
 */
#include "common/MessageBox.h"

#include "common/MainThreadCall.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex answererLock;
TMessageBoxAnswerer installedAnswerer;

TMessageBoxAnswerer CurrentAnswerer() {
    std::lock_guard<std::mutex> guard(answererLock);
    return installedAnswerer;
}

TMsgResult AnswerOnStderr(const TMessageBoxRequest& request) {
    std::fprintf(stderr, "[%s] %s -> %d\n", request.Caption.toLocal8Bit().constData(),
                 request.Text.toLocal8Bit().constData(), static_cast<int>(request.DefaultButton));
    return request.DefaultButton;
}

} // namespace

TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer) {
    std::lock_guard<std::mutex> guard(answererLock);
    std::swap(installedAnswerer, answerer);
    return answerer;
}

TMsgResult ShowMessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgResult defaultButton) {
    const TMessageBoxRequest request{text, caption, icon, buttons, defaultButton};
    const TMessageBoxAnswerer answerer = CurrentAnswerer();
    if (!answerer)
        return AnswerOnStderr(request);
    TMsgResult answer = defaultButton;
    // Capturing locals by reference is enough: Run returns only after the call has run.
    auto call = [&] { answer = answerer(request); };
    TMainThreadCall::Run(call);
    return answer;
}
