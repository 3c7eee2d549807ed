#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class NamedMutex;
class QLocalServer;

// One copy of the tool per user. The first copy holds the named mutex "MUT_QXSUPPORTTOOL" for
// its whole life and answers a local socket named after it, beside the mutex's lock file; a
// later copy finds the mutex held, says so in a box, asks the first copy through the socket to
// raise its window, and ends without touching any file.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMutexName = "MUT_QXSUPPORTTOOL";

    // Takes the mutex; the lock is taken atomically, so of two copies started at the same
    // moment exactly one is first.
    TSingleInstance();
    ~TSingleInstance() override;

    bool IsFirst() const;

    // First copy: answer later copies by calling raise. False when the socket cannot be made
    // (the tool still runs; a later copy then only shows its box).
    bool Listen(std::function<void()> raise);

    // Later copy: the box "起動チェック", then the request to raise the first copy's window.
    // Returns the process's exit code, 0.
    static int RunAsSecondInstance();

private:
    static QString SocketPath();

    std::unique_ptr<NamedMutex> FMutex;
    QLocalServer* FServer = nullptr;
    std::function<void()> FRaise;
};
