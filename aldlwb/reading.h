// SPDX-License-Identifier: MIT
// What a wideband controller says, whatever its protocol: one reading of one sensor, with the
// controller's own state. Only a reading whose state is `ok` carries a lambda and an AFR; every
// other state leaves both unset, so nothing downstream can mistake a warming sensor's or an error
// code's digits for a mixture.
#pragma once

#include <cstdint>

enum class WbStatus : std::uint8_t {
    ok,         // lambda and AFR valid
    warming,    // the sensor's heater is bringing it to temperature
    heaterCal,  // the controller is calibrating the heater
    freeAirCal, // a free-air calibration is under way
    needCal,    // the controller asks for a free-air calibration
    o2,         // the controller reports oxygen in free air, not a mixture
    error,      // the controller reports a fault (its code in `errorCode`)
    unknown,    // a state or value the maker's document leaves undefined
};

struct WbReading {
    WbStatus status = WbStatus::unknown;
    double lambda = 0; // only with WbStatus::ok
    double afr = 0;    // only with WbStatus::ok
    int errorCode = 0; // with WbStatus::error: the maker's code, 0 when it sends none
};

// The word for a status in the log and on the screen: "ok", "warming", "heater-cal",
// "free-air-cal", "need-cal", "o2", "error-N" (N the maker's code; "error" when there is none)
// or "unknown". These words are the log's vocabulary (aldlwb(1)); readers depend on them.
// The text lives in a static area until the next call.
const char* statusWord(const WbReading& reading);

// The reading as the log's fields after the time: "0.998,14.67,ok", or ",,warming" when the
// reading carries no mixture. The text lives in a static area until the next call.
const char* readingFields(const WbReading& reading);

// A reading with a mixture, checked the same way for every protocol: `lambda` within what a
// wideband sensor can mean (0.4 to 10; outside it the controller's value is no mixture, and the
// reading is `unknown`), `afr` = lambda times `stoichiometric`.
WbReading mixtureReading(double lambda, double stoichiometric);

// A reading without a mixture.
WbReading stateReading(WbStatus status, int errorCode = 0);
