// SPDX-License-Identifier: MIT
// The request parser over arbitrary request texts. A request it takes holds one byte per token,
// none of them a single character or signed, fits the request buffer with its checksum, and
// comes back byte for byte from its own hex and decimal renderings; a refused one hands back no
// bytes and says why. The checksum it is sent with makes the frame's 8-bit sum 0, and any one
// byte changed breaks it; the length byte's note comes exactly when the length byte disagrees.
#include "fuzz_check.h"

#include "request.h"
#include "settings.h"

#include <tethra.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A text is at most what its field holds, and a bit more so the parser meets what no field
// passes it.
constexpr std::size_t MAX_TEXT = REQUEST_TEXT_MAX * 2;

std::vector<std::string> tokensOf(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) tokens.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return tokens;
}

// Tokens whose reading no rule leaves open: an optional 0x, one or two hex digits. Their value,
// from the C library's reading.
bool plainHex(const std::string& token, unsigned char& byte) {
    std::size_t at = 0;
    if (token.compare(at, 2, "0x") == 0 || token.compare(at, 2, "0X") == 0) at += 2;
    const std::size_t digits = token.size() - at;
    if (digits < 1 || digits > 2) return false;
    for (std::size_t i = at; i < token.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(token[i]))) return false;
    byte = static_cast<unsigned char>(std::strtol(token.c_str(), nullptr, 16) & 0xFF);
    return true;
}

std::vector<unsigned char> parsed(const std::string& text) {
    std::string copy = text;
    int count = -1;
    const unsigned char* bytes = parseRequest(copy.data(), count);
    if (bytes == nullptr) return {};
    return {bytes, bytes + count};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = textOf(data, std::min(size, MAX_TEXT));
    const std::vector<std::string> tokens = tokensOf(text);

    int count = -1;
    unsigned char* request = parseRequest(text.data(), count);
    if (request == nullptr) {
        require(count == 0, "a refused request has no bytes");
        const std::size_t said = std::strlen(requestError());
        require(said > 0 && said < REQUEST_ERROR_SIZE, "a refused request says why, in its area");
        return 0;
    }
    require(requestError()[0] == '\0', "a request taken leaves no error");
    require(count >= 0 && count <= FRAME_MAX - 1, "the request and its checksum fit the buffer");
    require(static_cast<std::size_t>(count) == tokens.size(), "a byte per token");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        unsigned char byte = 0;
        require(tokens[i].size() > 1, "a one-character token is refused");
        require(tokens[i].find_first_of("+-") == std::string::npos, "a signed token is refused");
        if (plainHex(tokens[i], byte))
            require(request[i] == byte, "a hexadecimal token is its value");
    }
    const std::vector<unsigned char> bytes(request, request + count);

    // The hex rendering, commas made spaces, is a request text that gives the same bytes back.
    if (count > 0) {
        std::string hex = hexText(bytes.data(), count);
        require(hex.size() == static_cast<std::size_t>(count) * 3 - 1, "two digits and a comma");
        for (char& c : hex)
            if (c == ',') c = ' ';
        require(parsed(hex) == bytes, "the hex rendering parses back to the same bytes");
    }

    // The decimal rendering reads back as the same bytes, no leading zeros.
    const std::string dec = decText(bytes.data(), count);
    std::vector<unsigned char> back;
    for (std::size_t at = 0; at < dec.size();) {
        const std::size_t end = std::min(dec.find(',', at), dec.size());
        const std::string number = dec.substr(at, end - at);
        require(!number.empty() && number.size() <= 3 && (number == "0" || number[0] != '0'),
                "a decimal byte is 0 to 255 without leading zeros");
        back.push_back(static_cast<unsigned char>(std::stoi(number)));
        at = end + 1;
    }
    require(back == bytes, "the decimal rendering reads back as the same bytes");

    // The checksum goes into the request buffer right after the request, as it is sent.
    const int length = thAddChkSum(request, count);
    require(length == count + 1, "the checksum adds one byte");
    require(thChkSum(request, length) == 1, "a frame with its checksum sums to 0");
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += request[i];
    require((sum & 0xFF) == 0, "the 8-bit sum of the frame is 0");
    const bool lengthAgrees = length < 3 || ((request[1] - 0x55) & 0xFF) == length - 3;
    require((lengthByteNote(request, length)[0] == '\0') == lengthAgrees,
            "the length byte's note comes exactly when it disagrees");
    const std::size_t spoilt = data[0] % static_cast<unsigned>(length);
    request[spoilt] ^= static_cast<unsigned char>(1u << (size % 8));
    require(thChkSum(request, length) == 0, "one byte changed breaks the checksum");
    return 0;
}
