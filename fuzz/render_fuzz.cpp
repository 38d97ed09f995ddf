// SPDX-License-Identifier: MIT
// Both renderings over arbitrary byte runs, as long as any reply: each shows at most REPLY_MAX
// bytes, in the exact length its format gives, and reads back as the very bytes rendered.
#include "fuzz_check.h"

#include "request.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the count asked: the bytes there are, or a count of 0 or less.
    if (size < 1) return 0;
    const std::vector<unsigned char> bytes(data + 1, data + size);
    const int count =
        (data[0] & 0x80) ? -static_cast<int>(data[0] & 0x7F) : static_cast<int>(bytes.size());
    const std::size_t shown =
        count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), std::size_t{REPLY_MAX});

    const std::string hex = hexText(bytes.data(), count);
    require(hex.size() == (shown == 0 ? 0 : shown * 3 - 1), "two digits a byte, comma-separated");
    for (std::size_t i = 0; i < shown; ++i) {
        require(i == 0 || hex[i * 3 - 1] == ',', "bytes are comma-separated");
        const std::string pair = hex.substr(i * 3, 2);
        require(pair.find_first_not_of("0123456789abcdef") == std::string::npos,
                "lower-case hexadecimal digits");
        require(std::stoul(pair, nullptr, 16) == bytes[i], "the hex rendering reads back");
    }

    const std::string dec = decText(bytes.data(), count);
    std::size_t at = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        const std::size_t end = std::min(dec.find(',', at), dec.size());
        const std::string number = dec.substr(at, end - at);
        require(!number.empty() && number.size() <= 3 &&
                    number.find_first_not_of("0123456789") == std::string::npos &&
                    (number == "0" || number[0] != '0'),
                "decimal digits without leading zeros");
        require(std::stoul(number) == bytes[i], "the decimal rendering reads back");
        at = end + 1;
    }
    require(at == dec.size() + (shown == 0 ? 0 : 1), "nothing after the last byte");
    return 0;
}
