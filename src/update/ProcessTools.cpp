/*
 * Runs a program while the caller's Qt events keep flowing, and lists window titles, converting
 * between Qt strings and the platform layer's std::string.
 */
#include "update/ProcessTools.h"

#include "common/FilePath.h"
#include "platform/Process.h"
#include "platform/WindowTitles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

void RunCommandLineServingEvents(const QString& exeName, const QString& params,
                                 const std::function<bool()>& keepWaiting) {
    std::vector<std::string> args;
    for (const QString& arg : QProcess::splitCommand(params))
        args.push_back(LocalPath(arg));
    SpawnAndWait(LocalPath(exeName), args, LocalPath(QFileInfo(exeName).absolutePath()), [&] {
        // Events run before keepWaiting is asked, so a handler that changes its answer ends the
        // wait in the same round.
        QCoreApplication::processEvents();
        return keepWaiting();
    });
}

QStringList GetWindowTitles() {
    QStringList titles;
    for (const std::string& title : EnumWindowTitles())
        titles << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    return titles;
}
