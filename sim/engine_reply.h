// SPDX-License-Identifier: MIT
// The engine model written into the reply of any definition: each value by its meaning (the
// names aldlcore/meaning.h knows) through the inverse of its formula, flags and codes by their
// meaning, text as a fixed VIN, and what has no meaning a steady value inside its range.
#pragma once

#include "definition.h"
#include "engine_model.h"
#include "frame.h"

#include <vector>

// What of the engine a value holds.
enum class EngineFigure {
    Steady, // no meaning the simulator knows: the middle of its raw range, or its first state
    Rpm,
    DesiredIdle,
    CoolantC,
    IntakeAirC,
    MapKpa,
    BaroKpa,
    MafGs,
    ThrottlePct,
    ThrottleV,
    O2LeftMv,
    O2RightMv,
    IntLeft, // counts, 128 = no correction
    IntRight,
    BlmLeft,
    BlmRight,
    BlmCell,
    SparkDeg,
    KnockRetardDeg,
    IacSteps,
    BatteryV,
    SpeedKmh,
    Gear, // 1 to 4, 0 in park or neutral; by its states' names where it has them
    RunTimeS,
};

enum class FlagFigure {
    Off,
    ClosedLoop,
    PowerEnrichment,
    FuelCut,
    LearnEnabled,
    ParkNeutral,
    O2Ready
};

struct EngineReplyPlan {
    Definition def; // in metric units, the model's: the raw numbers are the definition's own
    std::vector<EngineFigure> values;
    std::vector<double> scaleOf; // per value: the figure times this (mV as V, counts as %)
    std::vector<FlagFigure> flags;
    std::vector<bool> leanCodes;
};

// Works out once what each entry of `def` holds.
EngineReplyPlan planEngineReply(const Definition& def);

// The engine figure in the value's units (after planEngineReply's scaleOf); NaN for Steady.
double engineFigure(const EngineReplyPlan& plan, std::size_t value, const EngineState& e);

// The reply of plan's definition for the engine `e`: its id, length byte and mode, the entries
// written, the checksum set.
void writeEngineReply(const EngineReplyPlan& plan, const EngineState& e, Frame& out);
