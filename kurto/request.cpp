// SPDX-License-Identifier: MIT
#include "request.h"

#include "sampler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

std::array<unsigned char, FRAME_MAX> requestBytes;
std::array<char, REQUEST_ERROR_SIZE> requestProblem;
std::array<char, 160> lengthNote;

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

enum class TokenFault { none, noDigit, trailing, tooLarge, signed_ };

// The "%x" reading of one token (optional white space, one sign, an optional 0x prefix, hex
// digits in either case), kept strict: anything after the digits, or digits worth more than ff,
// refuses the token rather than sending the car the byte of a prefix or a low byte the operator
// never wrote ("f4,56,01" is not f4, "f456" is not 56, "0l" is not 00). A sign on a byte that
// reads well is refused too: "-f4" would send 0c, which nobody writes that way. `byte` is the
// value without the sign, and `negated` the sign's reading.
TokenFault scanHex(const char* token, unsigned char& byte, unsigned char& negated) {
    const char* p = token;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool signedToken = *p == '+' || *p == '-';
    const bool negative = *p == '-';
    if (signedToken) ++p;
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
    byte = static_cast<unsigned char>(value);
    negated = static_cast<unsigned char>(negative ? 0u - value : value);
    return signedToken ? TokenFault::signed_ : TokenFault::none;
}

void refuse(const char* token, const char* why) {
    std::snprintf(requestProblem.data(), requestProblem.size(),
                  "Error: request byte \"%s\" %s; nothing is sent.", token, why);
}

// A single character once stood for its own code ("1" sent 0x31), a reading nobody expects from
// a list of hex bytes; both readings are shown, and the operator writes the one meant.
void refuseOneCharacter(const char* token) {
    const unsigned char code = static_cast<unsigned char>(token[0]);
    char why[96];
    if (hexDigit(token[0]) >= 0)
        std::snprintf(why, sizeof why,
                      "is one character: write 0%c for the byte %c, or 0x%02x for the "
                      "character's code",
                      token[0], token[0], code);
    else
        std::snprintf(why, sizeof why, "is one character: write 0x%02x for the character's code",
                      code);
    refuse(token, why);
}

void refuseSign(const char* token, unsigned char byte, unsigned char negated) {
    char why[64];
    if (byte == negated)
        std::snprintf(why, sizeof why, "has a sign: write %02x for the byte %02x", byte, byte);
    else
        std::snprintf(why, sizeof why,
                      "has a sign: write %02x for the byte %02x, or %02x for minus %02x", byte,
                      byte, negated, byte);
    refuse(token, why);
}

// Fills requestProblem with why `token` was refused; false when it was not.
bool describeFault(const char* token, TokenFault fault, unsigned char byte, unsigned char negated) {
    switch (fault) {
    case TokenFault::none:
        return false;
    case TokenFault::noDigit:
        refuse(token, "has no hexadecimal digit");
        break;
    case TokenFault::trailing:
        refuse(token, "has other characters after its hexadecimal digits");
        break;
    case TokenFault::tooLarge:
        refuse(token, "is more than one byte (above ff)");
        break;
    case TokenFault::signed_:
        refuseSign(token, byte, negated);
        break;
    }
    return true;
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
        if (token[1] == '\0') {
            refuseOneCharacter(token);
            count = 0;
            return nullptr;
        }
        unsigned char byte = 0;
        unsigned char negated = 0;
        const TokenFault fault = scanHex(token, byte, negated);
        if (describeFault(token, fault, byte, negated)) {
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

int parseRequests(char* text, RequestFrame (&out)[REQUESTS_MAX]) {
    char* parts[REQUESTS_MAX + 1];
    int partCount = 0;
    for (char* part = text;; ++partCount) {
        char* end = std::strchr(part, ';');
        if (partCount <= REQUESTS_MAX) parts[partCount] = part;
        if (end == nullptr) break;
        *end = '\0';
        part = end + 1;
    }
    ++partCount;
    if (partCount > REQUESTS_MAX) {
        std::snprintf(requestProblem.data(), requestProblem.size(),
                      "Error: -r has %d requests, at most %d are sent in turn; nothing is sent.",
                      partCount, REQUESTS_MAX);
        return 0;
    }
    for (int i = 0; i < partCount; ++i) {
        int count = 0;
        const unsigned char* bytes = parseRequest(parts[i], count);
        if (bytes == nullptr) {
            // "Error: request ..." becomes "Error: request 2 of 3: ..." when there are several.
            if (partCount > 1) {
                std::array<char, REQUEST_ERROR_SIZE> why;
                std::snprintf(why.data(), why.size(), "%s", requestProblem.data());
                const char* rest = std::strncmp(why.data(), "Error: request ", 15) == 0
                                       ? why.data() + 15
                                       : why.data() + std::strlen("Error: ");
                std::snprintf(requestProblem.data(), requestProblem.size(),
                              "Error: request %d of %d: %.*s", i + 1, partCount,
                              static_cast<int>(REQUEST_ERROR_SIZE - 40), rest);
            }
            return 0;
        }
        std::memcpy(out[i].bytes, bytes, static_cast<std::size_t>(count));
        out[i].count = count;
    }
    return partCount;
}

const char* requestError() {
    return requestProblem.data();
}

const char* lengthByteNote(const unsigned char* frame, int frameLength) {
    lengthNote[0] = '\0';
    if (frameLength < HEADER_LENGTH) return lengthNote.data();
    const int after = frameLength - HEADER_LENGTH;
    const int announced = (frame[1] - LENGTH_BASE) & 0xFF;
    if (announced == after) return lengthNote.data();
    std::snprintf(lengthNote.data(), lengthNote.size(),
                  "Info: Length byte %02x announces %d byte%s after the header, the request has %d "
                  "with the checksum kurto adds itself; it goes out as written.",
                  frame[1], announced, announced == 1 ? "" : "s", after);
    return lengthNote.data();
}

// Written digit by digit rather than with a format per byte: the Reply line is made between a
// reply's last byte and the next request, where every microsecond counts.
const char* hexText(const unsigned char* bytes, int count) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::size_t used = 0;
    for (int i = 0; i < std::min(count, REPLY_MAX); ++i) {
        if (i > 0) hexArea[used++] = ',';
        hexArea[used++] = DIGITS[bytes[i] >> 4];
        hexArea[used++] = DIGITS[bytes[i] & 0xF];
    }
    hexArea[used] = '\0';
    return hexArea.data();
}

const char* decText(const unsigned char* bytes, int count) {
    std::size_t used = 0;
    for (int i = 0; i < std::min(count, REPLY_MAX); ++i) {
        if (i > 0) decArea[used++] = ',';
        const int value = bytes[i];
        if (value >= 100) decArea[used++] = static_cast<char>('0' + value / 100);
        if (value >= 10) decArea[used++] = static_cast<char>('0' + value / 10 % 10);
        decArea[used++] = static_cast<char>('0' + value % 10);
    }
    decArea[used] = '\0';
    return decArea.data();
}
