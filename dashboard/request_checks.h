// SPDX-License-Identifier: MIT
// The checks every request passes before a route answers it: pure text in, a verdict out, so
// they are tested and fuzzed without a socket.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names the server answers to: "localhost", "127.0.0.1", "[::1]", its listening address, and
// when it listens beyond loopback this machine's addresses and host name. Lower case; IPv6
// addresses in brackets as a Host header writes them.
struct ServedNames {
    std::vector<std::string> names;
    int port = 0;
};

// Whether a Host header names this server: one of its names, with its port or (only when the
// port is 80) none. A browser sends the name the page was opened by; a page of another site that
// had its name point here (DNS rebinding) sends that site's name and is refused.
bool hostAllowed(std::string_view host, const ServedNames& served);

// Whether an Origin header (absent: empty) is this server's own, "http://" and a Host
// hostAllowed takes. A browser sends one with every request that could change something (POST):
// a page of another site posting here sends its own.
bool originAllowed(std::string_view origin, const ServedNames& served);

// Compares a token given with the one set, in a time that does not depend on where they differ.
bool tokenMatches(std::string_view given, std::string_view token);

// Whether a mark's label is what the marks file takes: at most kMarkLabelMax bytes of UTF-8
// without control characters (a line end would start another mark).
constexpr std::size_t kMarkLabelMax = 200;
bool markLabelAllowed(std::string_view label);
