#pragma once

#include <QString>
#include <atomic>
#include <thread>

// A loopback TCP port that counts the connections made to it and closes each at once, so a
// client of any protocol fails quickly. Shows whether a client went somewhere it must not,
// for example after a redirect to ftp://.
class TConnectionTrap {
public:
    // Throws std::runtime_error when no port can be opened.
    TConnectionTrap();
    ~TConnectionTrap();
    TConnectionTrap(const TConnectionTrap&) = delete;
    TConnectionTrap& operator=(const TConnectionTrap&) = delete;

    // "scheme://127.0.0.1:PORT/"
    QString Url(const char* scheme) const;
    int Connections() const { return FConnections; }

private:
    void Serve();

    int FSocket = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};
