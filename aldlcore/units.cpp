// SPDX-License-Identifier: MIT
#include "units.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// new = old × factor + offset.
struct Conversion {
    std::string_view from;
    std::string_view to;
    double factor;
    double offset;
    int moreDecimals;
    bool pressureOfTheAir; // only for manifold pressure and baro (kPa to inHg)
};

constexpr double kPsiPerKpa = 0.1450377377;
constexpr double kInHgPerKpa = 0.2952998751;
constexpr double kMphPerKmh = 1 / 1.609344;
constexpr double kLbPerMinPerGs = 60 / 453.59237;

constexpr Conversion kToUs[] = {
    {"°C", "°F", 1.8, 32, 0, false},          {"degC", "degF", 1.8, 32, 0, false},
    {"kPa", "inHg", kInHgPerKpa, 0, 1, true}, {"kPa", "psi", kPsiPerKpa, 0, 1, false},
    {"km/h", "mph", kMphPerKmh, 0, 0, false}, {"g/s", "lb/min", kLbPerMinPerGs, 0, 1, false},
};

constexpr Conversion kToMetric[] = {
    {"°F", "°C", 1 / 1.8, -32 / 1.8, 0, false},
    {"degF", "degC", 1 / 1.8, -32 / 1.8, 0, false},
    {"psi", "kPa", 1 / kPsiPerKpa, 0, 0, false},
    {"inHg", "kPa", 1 / kInHgPerKpa, 0, 0, false},
    {"mph", "km/h", 1 / kMphPerKmh, 0, 0, false},
    {"lb/min", "g/s", 1 / kLbPerMinPerGs, 0, 0, false},
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Manifold pressure and barometric pressure are read in inches of mercury in the US; other
// pressures (oil, A/C, fuel) in psi. The value's name tells which it is.
bool isPressureOfTheAir(const ValueDef& value) {
    const std::string name = lower(value.name);
    if (name.find("manifold") != std::string::npos || name.find("baro") != std::string::npos)
        return true;
    // "MAP" as a word of its own, not inside another ("mapped").
    for (std::size_t at = name.find("map"); at != std::string::npos;
         at = name.find("map", at + 1)) {
        const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(name[at - 1]));
        const bool endsWord =
            at + 3 >= name.size() || !std::isalpha(static_cast<unsigned char>(name[at + 3]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

void convert(ValueDef& value, const Conversion& c) {
    value.scale = value.scale * c.factor;
    value.add = value.add * c.factor + c.offset;
    for (auto& point : value.table)
        point.second = point.second * c.factor + c.offset;
    for (double* band : {&value.bands.warnAbove, &value.bands.criticalAbove, &value.bands.warnBelow,
                         &value.bands.criticalBelow})
        *band = *band * c.factor + c.offset;
    value.bands.margin *= c.factor; // a width, not a reading: no offset
    value.units = c.to;
    // The loader's check that the value stays finite was of the old scale: the long way of
    // decoding guards the new one.
    value.longWay = true;
    value.decimals = std::min(value.decimals + c.moreDecimals, 9);
}

} // namespace

bool readUnitSystem(const std::string& text, UnitSystem& out) {
    if (text == "metric")
        out = UnitSystem::Metric;
    else if (text == "us")
        out = UnitSystem::Us;
    else
        return false;
    return true;
}

void convertUnits(Definition& def, UnitSystem system) {
    if (system == UnitSystem::Own) return;
    for (ValueDef& value : def.values) {
        if (!value.states.empty()) continue;
        const auto* table = system == UnitSystem::Us ? kToUs : kToMetric;
        const std::size_t count =
            system == UnitSystem::Us ? std::size(kToUs) : std::size(kToMetric);
        for (std::size_t i = 0; i < count; ++i) {
            const Conversion& c = table[i];
            if (value.units != c.from) continue;
            if (c.pressureOfTheAir && !isPressureOfTheAir(value)) continue;
            convert(value, c);
            break;
        }
    }
}
