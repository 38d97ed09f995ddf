#include "request.h"

#include <array>
#include <cctype>
#include <cstdint>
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

// The "%x" scan of one token, written out because the library scan leaves the value undefined
// when no digit follows and on overflow. Digits wrap modulo 2^32, so the low byte is always that
// of the last two digits written. Returns false when the token holds no hexadecimal digit.
bool scanHex(const char* token, unsigned char& byte) {
    const char* p = token;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2; // its 0 is no digit: "0x" has none
    if (hexDigit(*p) < 0) return false;
    std::uint32_t value = 0;
    for (; hexDigit(*p) >= 0; ++p)
        value = value * 16 + static_cast<std::uint32_t>(hexDigit(*p));
    if (negative) value = 0u - value;
    byte = static_cast<unsigned char>(value & 0xFF);
    return true;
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
        if (token[1] != '\0' && !scanHex(token, byte)) {
            std::snprintf(requestProblem.data(), requestProblem.size(),
                          "Error: request byte \"%s\" has no hexadecimal digit; nothing is sent.",
                          token);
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
