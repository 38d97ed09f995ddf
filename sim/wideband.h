// SPDX-License-Identifier: MIT
// The simulator's wideband controller (--wideband): the engine model's true air-fuel ratio as a
// wideband sensor reports it, a lag and some noise behind, framed in one maker's protocol and due
// at that protocol's usual rate. Plain logic: serve_posix.cpp writes the frames to their own
// pseudo-terminal. The framing is written here from the makers' documents, independently of
// aldlwb's parsers, so that the end-to-end tests compare two readings of the documents.
#pragma once

#include <cstddef>
#include <cstdint>

enum class WbSimProtocol { innovate, aem, plx, techedge };

// The protocol named `name` ("innovate", "aem", "plx", "techedge"); false when none is.
bool wbSimProtocolNamed(const char* name, WbSimProtocol& out);

// How often the protocol's controllers send, in microseconds.
std::int64_t wbSimPeriodUs(WbSimProtocol protocol);

// The sensor's lag behind the exhaust.
inline constexpr double kWbLagS = 0.150;
// A sensor error, when --wb-error-at asks for one, lasts this long.
inline constexpr double kWbErrorS = 5;
// The error code it reports (Innovate's 3, pump cell circuit shorted).
inline constexpr int kWbErrorCode = 3;

enum class WbSimState { ok, warming, error };

struct WbSimSample {
    WbSimState state = WbSimState::ok;
    double trueAfr = 0; // the exhaust now, in the model
    double sentAfr = 0; // what the sensor reports (ok only): lagged, noisy, gasoline scale
};

// The sample behind the frame sent at `seconds` after the start, the `index`th frame (for the
// noise), the sensor warming for `warmS` after the start. `engineAtS` is the engine model's time
// at the start (--engine-at), so the exhaust is the one the unit's replies tell of. `errorAtS`
// < 0: no error.
WbSimSample wbSimSampleAt(double seconds, double engineAtS, long index, double warmS,
                          double errorAtS);

inline constexpr std::size_t kWbFrameMax = 64;

// Frames `sample` in `protocol` into `out`; returns its length (0: the controller sends nothing
// in this state, as AEM's gauge and PLX's module have no state to send). `sequence` counts frames.
std::size_t wbSimFrame(WbSimProtocol protocol, const WbSimSample& sample, long sequence,
                       std::uint8_t* out);
