// SPDX-License-Identifier: MIT
#include "reading.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kLambdaMin = 0.4;
constexpr double kLambdaMax = 10.0;

} // namespace

const char* statusWord(const WbReading& reading) {
    static char text[24];
    switch (reading.status) {
    case WbStatus::ok:
        return "ok";
    case WbStatus::warming:
        return "warming";
    case WbStatus::heaterCal:
        return "heater-cal";
    case WbStatus::freeAirCal:
        return "free-air-cal";
    case WbStatus::needCal:
        return "need-cal";
    case WbStatus::o2:
        return "o2";
    case WbStatus::error:
        if (reading.errorCode == 0) return "error";
        std::snprintf(text, sizeof text, "error-%d", reading.errorCode);
        return text;
    case WbStatus::unknown:
        break;
    }
    return "unknown";
}

const char* readingFields(const WbReading& reading) {
    static char text[64];
    if (reading.status == WbStatus::ok)
        std::snprintf(text, sizeof text, "%.3f,%.2f,ok", reading.lambda, reading.afr);
    else
        std::snprintf(text, sizeof text, ",,%s", statusWord(reading));
    return text;
}

WbReading mixtureReading(double lambda, double stoichiometric) {
    WbReading reading;
    if (!std::isfinite(lambda) || lambda < kLambdaMin || lambda > kLambdaMax ||
        !std::isfinite(stoichiometric) || stoichiometric <= 0)
        return reading;
    reading.status = WbStatus::ok;
    reading.lambda = lambda;
    reading.afr = lambda * stoichiometric;
    return reading;
}

WbReading stateReading(WbStatus status, int errorCode) {
    WbReading reading;
    reading.status = status;
    reading.errorCode = status == WbStatus::error ? errorCode : 0;
    return reading;
}
