// SPDX-License-Identifier: MIT
#include "request.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

std::array<unsigned char, FRAME_MAX> requestBytes;
std::array<char, REQUEST_ERROR_SIZE> requestProblem;

// Two digits and a comma a byte; the last byte's comma is the terminator's room.
std::array<char, REPLY_MAX * 3> hexArea;
// Up to three digits and a comma a byte.
std::array<char, REPLY_MAX * 4> decArea;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class TokenFault { none, noDigit, trailing, tooLarge };

// The "%x" reading of one token (optional white space, one sign, an optional 0x prefix, hex
// digits in either case), kept strict: anything after the digits, or digits worth more than ff,
// refuses the token rather than sending the car the byte of a prefix or a low byte the operator
// never wrote ("f4,56,01" is not f4, "f456" is not 56, "0l" is not 00).
TokenFault scanHex(const char* token, unsigned char& byte) {
    const char* p = token;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2; // its 0 is no digit: "0x" has none
    if (hexDigit(*p) < 0) return TokenFault::noDigit;
    unsigned value = 0;
    bool tooLarge = false;
    for (; hexDigit(*p) >= 0; ++p) {
        value = value * 16 + static_cast<unsigned>(hexDigit(*p));
        tooLarge = tooLarge || value > 0xFF;
        value &= 0xFFF; // enough to see the excess, never enough to overflow
    }
    if (*p != '\0') return TokenFault::trailing;
    if (tooLarge) return TokenFault::tooLarge;
    byte = static_cast<unsigned char>(negative ? 0u - value : value);
    return TokenFault::none;
}

// Fills requestProblem with why `token` was refused.
void describeFault(const char* token, TokenFault fault) {
    const char* why = "";
    switch (fault) {
    case TokenFault::none:
        return;
    case TokenFault::noDigit:
        why = "has no hexadecimal digit";
        break;
    case TokenFault::trailing:
        why = "has other characters after its hexadecimal digits";
        break;
    case TokenFault::tooLarge:
        why = "is more than one byte (above ff)";
        break;
    }
    std::snprintf(requestProblem.data(), requestProblem.size(),
                  "Error: request byte \"%s\" %s; nothing is sent.", token, why);
}

template <std::size_t N>
const char* render(std::array<char, N>& area, const unsigned char* bytes, int count,
                   const char* format) {
    area[0] = '\0';
    if (count > REPLY_MAX) count = REPLY_MAX;
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) area[used++] = ',';
        used +=
            static_cast<std::size_t>(std::snprintf(area.data() + used, N - used, format, bytes[i]));
    }
    return area.data();
}

} // namespace

unsigned char* parseRequest(char* text, int& count) {
    count = 0;
    requestProblem[0] = '\0';
    int tokens = 0;
    for (char* token = std::strtok(text, " "); token != nullptr;
         token = std::strtok(nullptr, " ")) {
        ++tokens;
        if (tokens > FRAME_MAX - 1) continue; // counted only, for the message below
        unsigned char byte = static_cast<unsigned char>(token[0]);
        const TokenFault fault = token[1] == '\0' ? TokenFault::none : scanHex(token, byte);
        if (fault != TokenFault::none) {
            describeFault(token, fault);
            count = 0;
            return nullptr;
        }
        requestBytes[static_cast<std::size_t>(count++)] = byte;
    }
    if (tokens > FRAME_MAX - 1) {
        std::snprintf(requestProblem.data(), requestProblem.size(),
                      "Error: request has %d bytes, at most %d fit; nothing is sent.", tokens,
                      FRAME_MAX - 1);
        count = 0;
        return nullptr;
    }
    // An empty request would send the car a lone checksum byte 00.
    if (tokens == 0) {
        std::snprintf(requestProblem.data(), requestProblem.size(),
                      "Error: request has no bytes; nothing is sent.");
        return nullptr;
    }
    return requestBytes.data();
}

const char* requestError() {
    return requestProblem.data();
}

const char* hexText(const unsigned char* bytes, int count) {
    return render(hexArea, bytes, count, "%02x");
}

const char* decText(const unsigned char* bytes, int count) {
    return render(decArea, bytes, count, "%d");
}
