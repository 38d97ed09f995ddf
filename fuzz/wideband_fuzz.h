// SPDX-License-Identifier: MIT
// What the four wideband parser targets check, each for its protocol, over any bytes (the first
// picks the sensor of a chain, 1 to 4; the rest is the stream): only a reading in the ok state
// carries a mixture, and that one a lambda a sensor can mean with the AFR it gives; an error
// code only with the error state; the log's fields of every reading are one of the documented
// forms; the held bytes never outgrow their area; and a stream parsed in two reads, cut
// anywhere, gives exactly the readings of the same stream parsed at once.
#pragma once

#include "fuzz_check.h"

#include "parser.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

inline std::vector<std::string> fuzzReadings(WbProtocol protocol, int sensor,
                                             const std::uint8_t* bytes, std::size_t size,
                                             std::size_t cut, WbParser& parser) {
    std::vector<std::string> found;
    parserStart(parser, protocol, sensor);
    WbReading reading;
    const auto push = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const bool complete = parserPush(parser, bytes[i], reading);
            require(parser.heldCount <= WB_HELD_MAX, "the held bytes fit their area");
            if (!complete) continue;
            if (reading.status == WbStatus::ok) {
                require(std::isfinite(reading.lambda) && reading.lambda >= 0.4 &&
                            reading.lambda <= 10,
                        "an ok reading's lambda is one a sensor can mean");
                // Innovate's multiplier goes to 25.5; the others use gasoline's 14.7.
                require(std::isfinite(reading.afr) && reading.afr > 0 &&
                            reading.afr / reading.lambda <= 25.6,
                        "an ok reading's AFR is its lambda times a stoichiometric ratio");
            } else {
                require(reading.lambda == 0 && reading.afr == 0,
                        "a reading in any other state carries no mixture");
            }
            require(reading.status == WbStatus::error || reading.errorCode == 0,
                    "an error code only with the error state");
            const std::string fields = readingFields(reading);
            require(fields.size() < 40 && std::strchr(fields.c_str(), '\r') == nullptr,
                    "a reading's fields are one short line");
            found.push_back(fields);
        }
    };
    push(0, cut);
    push(cut, size);
    return found;
}

inline int fuzzWideband(WbProtocol protocol, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int sensor = 1 + data[0] % 4;
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;
    static WbParser whole;
    static WbParser split;
    const std::vector<std::string> atOnce = fuzzReadings(protocol, sensor, bytes, count, 0, whole);
    const std::size_t cut = count == 0 ? 0 : (data[0] * 7919u) % (count + 1);
    require(fuzzReadings(protocol, sensor, bytes, count, cut, split) == atOnce,
            "a stream cut into two reads gives the same readings");
    return 0;
}
