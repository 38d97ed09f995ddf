// SPDX-License-Identifier: MIT
#include "connection_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int waitFor(ConnectionSocket socket, short events, int ms) {
    pollfd one{static_cast<int>(socket), events, 0};
    for (;;) {
        const int ready = poll(&one, 1, ms);
        if (ready >= 0) return ready > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

} // namespace

int waitReadable(ConnectionSocket socket, int ms) {
    return waitFor(socket, POLLIN, ms);
}

bool waitWritable(ConnectionSocket socket, int ms) {
    return waitFor(socket, POLLOUT, ms) == 1;
}

long receiveSome(ConnectionSocket socket, char* out, std::size_t size) {
    for (;;) {
        const ssize_t got = recv(static_cast<int>(socket), out, size, 0);
        if (got >= 0 || errno != EINTR) return got;
    }
}

long sendSome(ConnectionSocket socket, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

void limitSendBuffer(ConnectionSocket socket, int bytes) {
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool endAddress(ConnectionSocket socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(static_cast<int>(socket), any, &length)
              : getsockname(static_cast<int>(socket), any, &length)) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

void closeConnection(ConnectionSocket socket) {
    shutdown(static_cast<int>(socket), SHUT_RDWR);
    close(static_cast<int>(socket));
}
