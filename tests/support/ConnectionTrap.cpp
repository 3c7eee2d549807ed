/*
 * Binds a listening socket to a loopback port the system picks, then lets a background thread
 * accept and count connections until the destructor raises the stop flag. The thread starts once
 * the socket listens and the port is known, and it is joined before the socket is closed, so it
 * cannot poll a closed descriptor.
 */
#include "support/ConnectionTrap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TConnectionTrap::TConnectionTrap() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FSocket, 16) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FSocket >= 0)
            ::close(FSocket);
        throw std::runtime_error("connection trap: no loopback port");
    }
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
}

TConnectionTrap::~TConnectionTrap() {
    FStop = true;
    FThread.join();
    ::close(FSocket);
}

QString TConnectionTrap::Url(const char* scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2/").arg(QLatin1String(scheme)).arg(FPort);
}

void TConnectionTrap::Serve() {
    while (!FStop) {
        pollfd waiting{FSocket, POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor's join waits, since the stop flag is
        // looked at between polls.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ++FConnections;
            ::close(client);
        }
    }
}
