#include "common/MessageBox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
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
    const TMsgResult answer = request.DefaultButton;
    std::fprintf(stderr, "[%s] %s -> %d\n", request.Caption.toLocal8Bit().constData(),
                 request.Text.toLocal8Bit().constData(), static_cast<int>(answer));
    return answer;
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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return answerer(request);
    TMsgResult answer = defaultButton;
    QMetaObject::invokeMethod(
        app, [&] { answer = answerer(request); }, Qt::BlockingQueuedConnection);
    return answer;
}
