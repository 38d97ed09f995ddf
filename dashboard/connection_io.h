// SPDX-License-Identifier: MIT
// A client's connection as the server's own request loop reads and writes it (server.cpp): the
// socket calls it needs, one backend per platform (connection_io_posix.cpp, _win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using ConnectionSocket = std::intptr_t; // an int on POSIX, a SOCKET on Windows

// 1 when bytes (or the peer's close) are there to read, 0 after `ms` without, -1 on a fault.
int waitReadable(ConnectionSocket socket, int ms);
// Whether the socket takes more bytes within `ms`.
bool waitWritable(ConnectionSocket socket, int ms);
// Bytes read (0: the peer closed, -1: a fault), without waiting for more than are there.
long receiveSome(ConnectionSocket socket, char* out, std::size_t size);
// Bytes written, -1 on a fault; a peer gone is a fault, never a signal.
long sendSome(ConnectionSocket socket, const char* data, std::size_t size);
// Keeps the system's send buffer of the connection small, so a client that stops reading is
// found out after this many bytes rather than after megabytes held for it.
void limitSendBuffer(ConnectionSocket socket, int bytes);
// The address and port at the far end, or this end, of the connection.
bool endAddress(ConnectionSocket socket, bool peer, std::string& ip, int& port);
// Ends the connection both ways and lets go of the socket.
void closeConnection(ConnectionSocket socket);
