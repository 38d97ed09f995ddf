// SPDX-License-Identifier: MIT
#include "connection_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET asSocket(ConnectionSocket socket) {
    return static_cast<SOCKET>(socket);
}

// select: a Windows fd_set is a list of sockets, so it has no limit of descriptor numbers, and
// WSAPoll is missing from older systems and from parts of Wine.
int waitFor(ConnectionSocket socket, bool write, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(asSocket(socket), &set);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit);
    return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

} // namespace

int waitReadable(ConnectionSocket socket, int ms) {
    return waitFor(socket, false, ms);
}

bool waitWritable(ConnectionSocket socket, int ms) {
    return waitFor(socket, true, ms) == 1;
}

long receiveSome(ConnectionSocket socket, char* out, std::size_t size) {
    const int want = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
    const int got = recv(asSocket(socket), out, want, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

long sendSome(ConnectionSocket socket, const char* data, std::size_t size) {
    const int want = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
    const int sent = send(asSocket(socket), data, want, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

void limitSendBuffer(ConnectionSocket socket, int bytes) {
    setsockopt(asSocket(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
               sizeof bytes);
}

bool endAddress(ConnectionSocket socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    int length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(asSocket(socket), any, &length)
              : getsockname(asSocket(socket), any, &length)) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

void closeConnection(ConnectionSocket socket) {
    shutdown(asSocket(socket), SD_BOTH);
    closesocket(asSocket(socket));
}
