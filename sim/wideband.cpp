// SPDX-License-Identifier: MIT
#include "wideband.h"

#include "engine_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kGasoline = 14.7;

int clampInt(double value, int low, int high) {
    return static_cast<int>(
        std::clamp(std::lround(value), static_cast<long>(low), static_cast<long>(high)));
}

// Deterministic noise from the frame's index, within +-amplitude.
double noise(long index, double amplitude) {
    std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return amplitude * (static_cast<double>(x % 20001) / 10000.0 - 1.0);
}

// Innovate MTS: one LC-1, header and one lambda channel (OT-2 SDK, Serial Protocol 2).
std::size_t innovateFrame(const WbSimSample& s, std::uint8_t* out) {
    int function = 0;
    int l = 0;
    switch (s.state) {
    case WbSimState::ok:
        l = clampInt(s.sentAfr / kGasoline * 1000 - 500, 0, 8191);
        break;
    case WbSimState::warming:
        function = 4; // warming up; L = temperature in 1/10 % of operating
        l = 500;
        break;
    case WbSimState::error:
        function = 6;
        l = kWbErrorCode;
        break;
    }
    const int af = 147;
    const int words = 2;
    out[0] = static_cast<std::uint8_t>(0xB2 | ((words >> 7) & 1)); // 1 0 1 1(data) 0 0 1 B7
    out[1] = static_cast<std::uint8_t>(0x80 | (words & 0x7F));
    out[2] = static_cast<std::uint8_t>(0x42 | (function << 2) | ((af >> 7) & 1));
    out[3] = static_cast<std::uint8_t>(af & 0x7F);
    out[4] = static_cast<std::uint8_t>((l >> 7) & 0x3F);
    out[5] = static_cast<std::uint8_t>(l & 0x7F);
    return 6;
}

// AEM's legacy gauge in AFR mode: the value and CR LF; nothing while it has no reading.
std::size_t aemFrame(const WbSimSample& s, std::uint8_t* out) {
    if (s.state != WbSimState::ok) return 0;
    const int n = std::snprintf(reinterpret_cast<char*>(out), kWbFrameMax, "%.1f\r\n",
                                std::clamp(s.sentAfr, 10.0, 20.0));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// PLX iMFD: start, the SM-AFR (address 0, instance 0), an SM-EGT beside it, stop.
std::size_t plxFrame(const WbSimSample& s, std::uint8_t* out) {
    if (s.state != WbSimState::ok) return 0;
    const int data = clampInt((s.sentAfr / kGasoline * 100 - 68) * 3.75, 0, 4095);
    const int egt = 700;
    const std::uint8_t bytes[] = {0x80,
                                  0x00,
                                  0x01,
                                  0x00,
                                  static_cast<std::uint8_t>(egt >> 6),
                                  static_cast<std::uint8_t>(egt & 0x3F),
                                  0x00,
                                  0x00,
                                  0x00,
                                  static_cast<std::uint8_t>(data >> 6),
                                  static_cast<std::uint8_t>(data & 0x3F),
                                  0x40};
    std::memcpy(out, bytes, sizeof bytes);
    return sizeof bytes;
}

// Tech Edge's 28-byte frame: Lambda16 = (lambda - 0.5) * 8192, status 0 when normal.
std::size_t techedgeFrame(const WbSimSample& s, long sequence, std::uint8_t* out) {
    std::memset(out, 0, 28);
    out[0] = 0x5A;
    out[1] = 0xA5;
    out[2] = static_cast<std::uint8_t>(sequence);
    const int lambda16 =
        s.state == WbSimState::ok ? clampInt((s.sentAfr / kGasoline - 0.5) * 8192, 0, 65535) : 0;
    out[5] = static_cast<std::uint8_t>(lambda16 >> 8);
    out[6] = static_cast<std::uint8_t>(lambda16);
    out[7] = 0x10; // Ipx 4096
    const int status = s.state == WbSimState::ok ? 0 : s.state == WbSimState::warming ? 1 : 2;
    out[26] = static_cast<std::uint8_t>(status);
    unsigned sum = 0;
    for (int i = 0; i < 27; ++i)
        sum += out[i];
    out[27] = static_cast<std::uint8_t>(~sum);
    return 28;
}

} // namespace

bool wbSimProtocolNamed(const char* name, WbSimProtocol& out) {
    const struct {
        const char* name;
        WbSimProtocol protocol;
    } names[] = {{"innovate", WbSimProtocol::innovate},
                 {"aem", WbSimProtocol::aem},
                 {"plx", WbSimProtocol::plx},
                 {"techedge", WbSimProtocol::techedge}};
    for (const auto& entry : names)
        if (std::strcmp(entry.name, name) == 0) {
            out = entry.protocol;
            return true;
        }
    return false;
}

std::int64_t wbSimPeriodUs(WbSimProtocol protocol) {
    switch (protocol) {
    case WbSimProtocol::innovate:
        return 81920; // 81.92 ms, the LM-1's and the MTS chain's packet time
    case WbSimProtocol::aem:
        return 100000;
    case WbSimProtocol::plx:
        return 100000;
    case WbSimProtocol::techedge:
        return 80000;
    }
    return 100000;
}

WbSimSample wbSimSampleAt(double seconds, double engineAtS, long index, double warmS,
                          double errorAtS) {
    WbSimSample sample;
    sample.trueAfr = engineStateAt(engineAtS + seconds).afr;
    if (seconds < warmS) {
        sample.state = WbSimState::warming;
        return sample;
    }
    if (errorAtS >= 0 && seconds >= errorAtS && seconds < errorAtS + kWbErrorS) {
        sample.state = WbSimState::error;
        return sample;
    }
    sample.sentAfr = engineStateAt(engineAtS + seconds - kWbLagS).afr + noise(index, 0.03);
    return sample;
}

std::size_t wbSimFrame(WbSimProtocol protocol, const WbSimSample& sample, long sequence,
                       std::uint8_t* out) {
    switch (protocol) {
    case WbSimProtocol::innovate:
        return innovateFrame(sample, out);
    case WbSimProtocol::aem:
        return aemFrame(sample, out);
    case WbSimProtocol::plx:
        return plxFrame(sample, out);
    case WbSimProtocol::techedge:
        return techedgeFrame(sample, sequence, out);
    }
    return 0;
}
