// SPDX-License-Identifier: MIT
#include "engine_reply.h"

#include "encode.h"
#include "meaning.h"
#include "units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Made up for the simulated car (not a real car's VIN), as the built-in message 4 has it.
constexpr std::string_view kVin = "2G1FP22P0S0000001";
constexpr std::string_view kOtherText = "KURTO SIMULATED ";

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The right bank's (bank 2, sensor 2) by the value's name; the left's otherwise.
bool rightBank(const ValueDef& value) {
    const std::string name = lower(value.name);
    return name.find("right") != std::string::npos || name.find("bank 2") != std::string::npos ||
           name.ends_with(" 2");
}

struct Choice {
    EngineFigure figure = EngineFigure::Steady;
    double scale = 1;
};

// The figure a value of `meaning` holds in its units; Steady where the units are none the model
// has (an engine speed per road speed, a throttle in counts).
Choice choose(Meaning meaning, const ValueDef& value) {
    const std::string& u = value.units;
    const bool plain = u.empty() || u == "counts";
    switch (meaning) {
    case Meaning::EngineSpeed:
        if (u == "rpm" || u.empty()) return {EngineFigure::Rpm};
        break;
    case Meaning::DesiredIdle:
        if (u == "rpm" || u.empty()) return {EngineFigure::DesiredIdle};
        break;
    case Meaning::Throttle:
        if (u == "%") return {EngineFigure::ThrottlePct};
        if (u == "V") return {EngineFigure::ThrottleV};
        break;
    case Meaning::ManifoldPressure:
        if (u == "kPa") return {EngineFigure::MapKpa};
        break;
    case Meaning::Baro:
        if (u == "kPa") return {EngineFigure::BaroKpa};
        break;
    case Meaning::AirFlow:
        if (u == "g/s") return {EngineFigure::MafGs};
        break;
    case Meaning::Coolant:
        if (u == "°C") return {EngineFigure::CoolantC};
        break;
    case Meaning::IntakeAir:
        if (u == "°C") return {EngineFigure::IntakeAirC};
        break;
    case Meaning::OxygenSensor: {
        const EngineFigure f = rightBank(value) ? EngineFigure::O2RightMv : EngineFigure::O2LeftMv;
        if (u == "mV") return {f};
        if (u == "V") return {f, 0.001};
        break;
    }
    case Meaning::Integrator:
        if (plain) return {rightBank(value) ? EngineFigure::IntRight : EngineFigure::IntLeft};
        break;
    case Meaning::BlockLearn:
        if (plain) return {rightBank(value) ? EngineFigure::BlmRight : EngineFigure::BlmLeft};
        break;
    case Meaning::BlockLearnCell:
        if (u.empty()) return {EngineFigure::BlmCell};
        break;
    case Meaning::Spark:
        if (u == "°" || u.empty()) return {EngineFigure::SparkDeg};
        break;
    case Meaning::KnockRetard:
        if (u == "°" || u.empty()) return {EngineFigure::KnockRetardDeg};
        break;
    case Meaning::IdleAir:
        if (u == "steps" || plain) return {EngineFigure::IacSteps};
        break;
    case Meaning::Battery:
        if (u == "V") return {EngineFigure::BatteryV};
        break;
    case Meaning::VehicleSpeed:
        if (u == "km/h") return {EngineFigure::SpeedKmh};
        break;
    case Meaning::Gear:
        if (u.empty()) return {EngineFigure::Gear};
        break;
    case Meaning::RunTime:
        if (u == "s") return {EngineFigure::RunTimeS};
        break;
    }
    return {};
}

constexpr std::array kValueMeanings{
    Meaning::EngineSpeed,  Meaning::DesiredIdle, Meaning::Throttle,   Meaning::ManifoldPressure,
    Meaning::Baro,         Meaning::AirFlow,     Meaning::Coolant,    Meaning::IntakeAir,
    Meaning::OxygenSensor, Meaning::Integrator,  Meaning::BlockLearn, Meaning::BlockLearnCell,
    Meaning::Spark,        Meaning::KnockRetard, Meaning::IdleAir,    Meaning::Battery,
    Meaning::VehicleSpeed, Meaning::Gear,        Meaning::RunTime,
};

constexpr std::array<std::pair<FlagMeaning, FlagFigure>, 6> kFlagMeanings{{
    {FlagMeaning::ClosedLoop, FlagFigure::ClosedLoop},
    {FlagMeaning::PowerEnrichment, FlagFigure::PowerEnrichment},
    {FlagMeaning::FuelCut, FlagFigure::FuelCut},
    {FlagMeaning::LearnEnabled, FlagFigure::LearnEnabled},
    {FlagMeaning::ParkNeutral, FlagFigure::ParkNeutral},
    {FlagMeaning::O2Ready, FlagFigure::O2Ready},
}};

bool flagOn(FlagFigure figure, const EngineState& e) {
    switch (figure) {
    case FlagFigure::Off:
        return false;
    case FlagFigure::ClosedLoop:
        return e.closedLoop;
    case FlagFigure::PowerEnrichment:
        return e.powerEnrichment;
    case FlagFigure::FuelCut:
        return e.decelFuelCut;
    case FlagFigure::LearnEnabled:
        return e.learnEnabled;
    case FlagFigure::ParkNeutral:
        return e.parkNeutral;
    case FlagFigure::O2Ready:
        return e.o2Ready;
    }
    return false;
}

// The state a gear value names for the engine: "1st" to "4th", "Park/neutral" or "Neutral" out
// of gear; false when the states name none of those.
bool gearState(const ValueDef& value, const EngineState& e, double& raw) {
    static constexpr std::array<std::string_view, 5> kOrdinals{"", "1st", "2nd", "3rd", "4th"};
    for (const auto& [number, name] : value.states) {
        const std::string n = lower(name);
        const bool fits =
            e.gear == 0 ? n.starts_with("park") || n.starts_with("neutral")
                        : n.find(kOrdinals[static_cast<std::size_t>(e.gear)]) != std::string::npos;
        if (fits) {
            raw = static_cast<double>(number);
            return true;
        }
    }
    return false;
}

double steadyRaw(const ValueDef& value) {
    if (!value.states.empty()) return static_cast<double>(value.states.front().first);
    const double middle = std::round((rawLow(value) + rawHigh(value)) / 2);
    return value.divide != 0 && middle == 0 ? 1 : middle;
}

} // namespace

EngineReplyPlan planEngineReply(const Definition& def) {
    EngineReplyPlan plan;
    plan.def = def;
    convertUnits(plan.def, UnitSystem::Metric);
    const Definition& d = plan.def;
    plan.values.assign(d.values.size(), EngineFigure::Steady);
    plan.scaleOf.assign(d.values.size(), 1.0);
    std::vector<bool> decided(d.values.size(), false);
    // A value goes by the first meaning that names it, as valuesMeaning ranks them.
    for (const Meaning meaning : kValueMeanings)
        for (const int i : valuesMeaning(d, meaning)) {
            const auto at = static_cast<std::size_t>(i);
            if (decided[at]) continue;
            decided[at] = true;
            const Choice choice = choose(meaning, d.values[at]);
            plan.values[at] = choice.figure;
            plan.scaleOf[at] = choice.scale;
        }
    plan.flags.assign(d.flags.size(), FlagFigure::Off);
    for (const auto& [meaning, figure] : kFlagMeanings)
        for (const int i : flagsMeaning(d, meaning))
            if (plan.flags[static_cast<std::size_t>(i)] == FlagFigure::Off)
                plan.flags[static_cast<std::size_t>(i)] = figure;
    for (const CodeDef& code : d.codes)
        plan.leanCodes.push_back(isLeanBankCode(code));
    return plan;
}

double engineFigure(const EngineReplyPlan& plan, std::size_t value, const EngineState& e) {
    double v = std::numeric_limits<double>::quiet_NaN();
    switch (plan.values[value]) {
    case EngineFigure::Steady:
        return v;
    case EngineFigure::Rpm:
        v = e.rpm;
        break;
    case EngineFigure::DesiredIdle:
        v = e.desiredIdleRpm;
        break;
    case EngineFigure::CoolantC:
        v = e.coolantC;
        break;
    case EngineFigure::IntakeAirC:
        v = e.intakeAirC;
        break;
    case EngineFigure::MapKpa:
        v = e.mapKpa;
        break;
    case EngineFigure::BaroKpa:
        v = e.baroKpa;
        break;
    case EngineFigure::MafGs:
        v = e.mafGs;
        break;
    case EngineFigure::ThrottlePct:
        v = e.throttlePct;
        break;
    case EngineFigure::ThrottleV:
        v = e.throttleV;
        break;
    case EngineFigure::O2LeftMv:
        v = e.o2LeftMv;
        break;
    case EngineFigure::O2RightMv:
        v = e.o2RightMv;
        break;
    case EngineFigure::IntLeft:
        v = e.intLeft;
        break;
    case EngineFigure::IntRight:
        v = e.intRight;
        break;
    case EngineFigure::BlmLeft:
        v = e.blmLeft;
        break;
    case EngineFigure::BlmRight:
        v = e.blmRight;
        break;
    case EngineFigure::BlmCell:
        v = e.blmCell;
        break;
    case EngineFigure::SparkDeg:
        v = e.sparkDeg;
        break;
    case EngineFigure::KnockRetardDeg:
        v = e.knockRetardDeg;
        break;
    case EngineFigure::IacSteps:
        v = e.iacSteps;
        break;
    case EngineFigure::BatteryV:
        v = e.batteryV;
        break;
    case EngineFigure::SpeedKmh:
        v = e.mph * 1.609344;
        break;
    case EngineFigure::Gear:
        v = e.gear;
        break;
    case EngineFigure::RunTimeS:
        v = e.runTimeS;
        break;
    }
    return v * plan.scaleOf[value];
}

void writeEngineReply(const EngineReplyPlan& plan, const EngineState& e, Frame& out) {
    const Definition& d = plan.def;
    out.bytes.fill(0);
    out.size = static_cast<std::size_t>(d.length);
    out.bytes[0] = static_cast<std::uint8_t>(d.id);
    out.bytes[1] = static_cast<std::uint8_t>(LENGTH_BASE + d.length - HEADER_LENGTH);
    out.bytes[2] = static_cast<std::uint8_t>(d.mode);
    std::uint8_t* bytes = out.bytes.data();
    for (std::size_t i = 0; i < d.values.size(); ++i) {
        const ValueDef& value = d.values[i];
        double raw = 0;
        if (plan.values[i] == EngineFigure::Gear && !value.states.empty()) {
            if (!gearState(value, e, raw)) raw = steadyRaw(value);
        } else if (plan.values[i] == EngineFigure::Steady) {
            raw = steadyRaw(value);
        } else {
            raw = rawFor(value, engineFigure(plan, i, e));
        }
        writeRaw(value, raw, bytes);
    }
    for (std::size_t i = 0; i < d.flags.size(); ++i)
        writeFlag(d.flags[i], flagOn(plan.flags[i], e), bytes);
    for (std::size_t i = 0; i < d.codes.size(); ++i)
        if (plan.leanCodes[i]) writeCode(d.codes[i], e.leanCodeSet, bytes);
    for (const TextDef& text : d.texts)
        writeText(text, lower(text.name).find("vin") != std::string::npos ? kVin : kOtherText,
                  bytes);
    setChecksum(out);
}
