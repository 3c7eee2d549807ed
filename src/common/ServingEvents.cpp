#include "common/ServingEvents.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

void RunServingEvents(const std::function<void()>& work) {
    std::exception_ptr error;
    QEventLoop loop;
    std::thread thread([&work, &error, &loop] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Delivered by the loop below, also when it has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
    if (error)
        std::rethrow_exception(error);
}
