// SPDX-License-Identifier: MIT
// Exact mode's framing over an arbitrary stream of bytes from the line: replies are framed one
// after the other by their headers, each read into a reply buffer of exactly REPLY_MAX bytes the
// way the sampling loop reads it. The read asked for never runs past the buffer, a length byte
// that fits is followed to the byte, and a frame is flagged exactly when its 8-bit sum is not 0.
#include "fuzz_check.h"

#include "request.h"
#include "sampler.h"

#include <tethra.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap at its exact size, so a read past it is caught.
    const std::unique_ptr<unsigned char[]> reply(new unsigned char[REPLY_MAX]);
    std::size_t at = 0;
    while (size - at >= HEADER_LENGTH) {
        std::memcpy(reply.get(), data + at, HEADER_LENGTH);
        at += HEADER_LENGTH;
        const int body = exactBodyLength(reply.get(), REPLY_MAX);
        require(body >= 0 && body <= REPLY_MAX - HEADER_LENGTH, "the body fits after the header");
        const int announced = (reply[1] + 0x100 - 0x55) & 0xFF;
        require(body == std::min(announced, REPLY_MAX - HEADER_LENGTH),
                "the length byte is followed as far as there is room");

        // What the line has of the body, as a read bounded by the timeouts returns it.
        const int got =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(body), size - at));
        std::memcpy(reply.get() + HEADER_LENGTH, data + at, static_cast<std::size_t>(got));
        at += static_cast<std::size_t>(got);
        const int length = HEADER_LENGTH + got;
        require(length <= REPLY_MAX, "a frame fits the reply buffer");

        unsigned sum = 0;
        for (int i = 0; i < length; ++i)
            sum += reply[static_cast<std::size_t>(i)];
        require(thChkSum(reply.get(), length) == ((sum & 0xFF) == 0 ? 1 : 0),
                "the checksum flag is the 8-bit sum's");
        require(std::strlen(hexText(reply.get(), length)) ==
                    static_cast<std::size_t>(length) * 3 - 1,
                "the whole frame is shown");
    }
    return 0;
}
