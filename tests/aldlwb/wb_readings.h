// SPDX-License-Identifier: MIT
// What the wideband end-to-end tests compare: the frames aldlsim's transcript says it sent, the
// readings aldlwb logged and showed, and whether the two agree.
#pragma once

#include "../support/output_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const char* const PROTOCOLS[] = {"innovate", "aem", "plx", "techedge"};

// One frame the simulator sent: "<usec> wb <true afr> <state> <sent afr>".
struct Sent {
    double trueAfr = 0;
    std::string state;
    double sentAfr = 0;
};

inline std::vector<Sent> sentFrames(const std::string& transcript) {
    std::vector<Sent> frames;
    for (const std::string& line : linesOf(transcript)) {
        char state[32] = "";
        char sent[32] = "";
        Sent frame;
        if (std::sscanf(line.c_str(), "%*d wb %lf %31s %31s", &frame.trueAfr, state, sent) != 3)
            continue;
        frame.state = state;
        frame.sentAfr = std::strtod(sent, nullptr);
        frames.push_back(frame);
    }
    return frames;
}

// One log line, taken apart.
struct Logged {
    std::string status;
    double lambda = 0;
    double afr = 0;
};

inline std::vector<Logged> loggedReadings(const std::string& log) {
    std::vector<Logged> readings;
    const std::regex okLine(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d),(\d+\.\d\d\d),(\d+\.\d\d),ok)");
    const std::regex stateLine(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d),,,([a-z0-9-]+))");
    for (const std::string& line : linesOf(log, "\r\n")) {
        std::smatch m;
        Logged reading;
        if (std::regex_match(line, m, okLine)) {
            reading = {"ok", std::stod(m[5]), std::stod(m[6])};
        } else if (std::regex_match(line, m, stateLine) && m[5] != "ok") {
            reading.status = m[5];
        } else {
            ADD_FAILURE() << "not a log line: \"" << line << "\"";
            continue;
        }
        readings.push_back(reading);
    }
    return readings;
}

// The log's line as the screen showed it: "Reading 3: lambda 0.998  AFR 14.67  ok".
inline std::string screenLine(int number, const Logged& reading) {
    char text[96];
    if (reading.status == "ok")
        std::snprintf(text, sizeof text, "Reading %d: lambda %.3f  AFR %.2f  ok", number,
                      reading.lambda, reading.afr);
    else
        std::snprintf(text, sizeof text, "Reading %d: %s", number, reading.status.c_str());
    return text;
}

// What aldlwb makes of a frame in that state, "" for a frame that gives no reading.
inline std::string expectedStatus(const std::string& protocol, const std::string& state) {
    if (state == "garbled") return "";
    if (state == "ok") return "ok";
    // Tech Edge's parser claims no state but normal operation; AEM and PLX send no frame then.
    return protocol == "techedge" ? "unknown" : state;
}

inline bool matches(const std::string& protocol, const Logged& reading, const Sent& frame) {
    if (reading.status != expectedStatus(protocol, frame.state)) return false;
    // The protocols' resolution: AEM's one decimal, PLX's 1/3.75 % of lambda.
    return reading.status != "ok" || std::fabs(reading.afr - frame.sentAfr) <= 0.06;
}

// Each reading is a frame the simulator sent, in order (frames sent before aldlwb opened the
// line are not read). `consecutive`: one frame after the other, none lost between; otherwise
// frames may be lost between readings, but no reading is of a frame that was not sent.
inline void expectReadingsOfFrames(const std::string& protocol, const std::vector<Logged>& readings,
                                   const std::vector<Sent>& frames, bool consecutive) {
    if (consecutive) {
        for (std::size_t start = 0; start + readings.size() <= frames.size(); ++start) {
            std::size_t i = 0;
            while (i < readings.size() && matches(protocol, readings[i], frames[start + i]))
                ++i;
            if (i == readings.size()) return;
        }
        ADD_FAILURE() << "the readings are no run of the frames sent, one after the other";
        return;
    }
    // Matching each reading to the first frame that fits finds an order-keeping match whenever
    // there is one.
    std::size_t next = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        while (next < frames.size() && !matches(protocol, readings[i], frames[next]))
            ++next;
        ASSERT_LT(next, frames.size()) << "reading " << i + 1 << " (" << readings[i].status << " "
                                       << readings[i].afr << ") is no frame that was sent";
        ++next;
    }
}

} // namespace
