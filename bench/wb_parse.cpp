// SPDX-License-Identifier: MIT
// The wideband parsers alone: a stream of many frames per protocol, built here as the simulator
// builds them, parsed byte by byte; prints "<protocol> <readings> <nanoseconds per reading>" a
// line. bench/aldlwb_cpu reads it.
#include "parser.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> streamOf(WbProtocol protocol, int frames) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        const int l = 400 + i % 300; // lambda 0.900 to 1.199
        switch (protocol) {
        case WbProtocol::innovate:
            bytes.insert(bytes.end(), {0xB2, 0x82, 0x42, 0x13, static_cast<std::uint8_t>(l >> 7),
                                       static_cast<std::uint8_t>(l & 0x7F)});
            break;
        case WbProtocol::aem: {
            char line[16];
            const int n = std::snprintf(line, sizeof line, "%.1f\r\n", (l + 500) / 1000.0 * 14.7);
            bytes.insert(bytes.end(), line, line + n);
            break;
        }
        case WbProtocol::plx: {
            const int data = l % 256;
            bytes.insert(bytes.end(),
                         {0x80, 0, 1, 0, 10, 60, 0, 0, 0, static_cast<std::uint8_t>(data >> 6),
                          static_cast<std::uint8_t>(data & 0x3F), 0x40});
            break;
        }
        case WbProtocol::techedge: {
            std::uint8_t frame[28] = {0x5A, 0xA5, static_cast<std::uint8_t>(i)};
            const int lambda16 = (l + 500 - 500) * 8192 / 1000;
            frame[5] = static_cast<std::uint8_t>(lambda16 >> 8);
            frame[6] = static_cast<std::uint8_t>(lambda16);
            unsigned sum = 0;
            for (int b = 0; b < 27; ++b)
                sum += frame[b];
            frame[27] = static_cast<std::uint8_t>(~sum);
            bytes.insert(bytes.end(), frame, frame + 28);
            break;
        }
        }
    }
    return bytes;
}

} // namespace

int main() {
    constexpr int FRAMES = 1000000;
    for (int p = 0; p < WB_PROTOCOL_COUNT; ++p) {
        const WbProtocolInfo& info = protocolAt(p);
        const std::vector<std::uint8_t> bytes = streamOf(info.protocol, FRAMES);
        double best = 1e30;
        long readings = 0;
        for (int round = 0; round < 3; ++round) {
            WbParser parser;
            parserStart(parser, info.protocol, 1);
            WbReading reading;
            readings = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const std::uint8_t byte : bytes)
                readings += parserPush(parser, byte, reading);
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
            if (ns < best) best = ns;
        }
        std::printf("%s %ld %.1f\n", info.name, readings, readings > 0 ? best / readings : 0.0);
    }
    return 0;
}
