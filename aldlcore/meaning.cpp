// SPDX-License-Identifier: MIT
#include "meaning.h"

#include "wideband_merge.h"

#include <algorithm>
#include <string>

namespace {

// The names a meaning goes by, in lower case, as the data stream sheets and tuners write them.
std::vector<std::string> namesOf(Meaning meaning) {
    switch (meaning) {
    case Meaning::EngineSpeed:
        return {"rpm", "engine speed", "engine rpm"};
    case Meaning::Throttle:
        return {"tps", "throttle", "throttle position"};
    case Meaning::ManifoldPressure:
        return {"map", "manifold pressure", "manifold absolute pressure"};
    case Meaning::AirFlow:
        return {"maf", "mass air flow", "air flow"};
    case Meaning::Coolant:
        return {"coolant", "coolant temperature", "coolant temp", "cts"};
    case Meaning::OxygenSensor:
        return {"o2", "oxygen sensor", "o2 sensor"};
    case Meaning::Spark:
        return {"spark advance", "spark", "timing"};
    case Meaning::KnockRetard:
        return {"knock retard", "retard"};
    case Meaning::Integrator:
        return {"int", "integrator"};
    case Meaning::BlockLearn:
        return {"blm", "block learn"};
    case Meaning::IdleAir:
        return {"iac", "iac position", "idle air"};
    case Meaning::BlockLearnCell:
        return {"blm cell", "block learn cell"};
    case Meaning::IntakeAir:
        return {"intake air", "iat", "mat", "manifold air"};
    case Meaning::Baro:
        return {"baro", "barometric pressure"};
    case Meaning::Battery:
        return {"battery", "battery voltage", "ignition voltage"};
    case Meaning::VehicleSpeed:
        return {"vehicle speed", "vss", "road speed"};
    case Meaning::Gear:
        return {"gear", "gear commanded", "current gear"};
    case Meaning::DesiredIdle:
        return {"desired idle", "idle desired"};
    case Meaning::RunTime:
        return {"run time", "engine run time"};
    }
    return {};
}

std::vector<std::string> namesOf(FlagMeaning meaning) {
    switch (meaning) {
    case FlagMeaning::ClosedLoop:
        return {"closed loop"};
    case FlagMeaning::PowerEnrichment:
        return {"power enrichment", "pe"};
    case FlagMeaning::FuelCut:
        return {"fuel cut", "fuel cut-off", "decel fuel cut", "decel fuel cut-off", "dfco"};
    case FlagMeaning::LearnEnabled:
        return {"learn enabled", "blm learn enabled", "block learn enabled"};
    case FlagMeaning::ParkNeutral:
        return {"park/neutral", "park neutral"};
    case FlagMeaning::O2Ready:
        return {"o2 ready", "left o2 ready", "right o2 ready"};
    }
    return {};
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Those of `names` named exactly so first, then those whose names begin so, each in order.
template <typename Entry, typename Skip>
std::vector<int> named(const std::vector<Entry>& entries, const std::vector<std::string>& names,
                       Skip skip) {
    std::vector<int> exact, starting;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string name = lower(entries[i].name);
        if (skip(name)) continue;
        for (const std::string& n : names) {
            if (name == n) {
                exact.push_back(static_cast<int>(i));
                break;
            }
            if (name.size() > n.size() && name.compare(0, n.size(), n) == 0 &&
                name[n.size()] == ' ') {
                starting.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    exact.insert(exact.end(), starting.begin(), starting.end());
    return exact;
}

// The wideband's AFR, merged beside the log, is what a tuner opens a drive's picture for.
void addWidebandPanel(const Definition& def, std::vector<int>& panels) {
    const int afr = widebandValuesAt(def);
    if (afr >= 0 && std::find(panels.begin(), panels.end(), afr) == panels.end())
        panels.push_back(afr);
}

} // namespace

std::vector<int> valuesMeaning(const Definition& def, Meaning meaning) {
    // The block learn's cell number is no trim.
    return named(def.values, namesOf(meaning), [meaning](const std::string& name) {
        return meaning == Meaning::BlockLearn && name.find("cell") != std::string::npos;
    });
}

std::vector<int> flagsMeaning(const Definition& def, FlagMeaning meaning) {
    return named(def.flags, namesOf(meaning), [](const std::string&) { return false; });
}

bool isLeanBankCode(const CodeDef& code) {
    if (code.number == "44") return true;
    const std::string text = lower(code.text);
    for (const char* start : {"left oxygen sensor lean", "bank 1 oxygen sensor lean"})
        if (text.starts_with(start)) return true;
    return false;
}

std::vector<int> defaultPlotPanels(const Definition& def) {
    std::vector<int> panels;
    if (!def.plotPanels.empty()) {
        for (const std::string& name : def.plotPanels)
            panels.push_back(columnIndex(def, name));
        addWidebandPanel(def, panels);
        return panels;
    }
    const auto first = [&](std::initializer_list<Meaning> meanings) {
        for (Meaning m : meanings)
            if (const std::vector<int> found = valuesMeaning(def, m); !found.empty()) {
                panels.push_back(found.front());
                return;
            }
    };
    first({Meaning::EngineSpeed});
    first({Meaning::Throttle});
    first({Meaning::ManifoldPressure, Meaning::AirFlow});
    first({Meaning::Coolant});
    first({Meaning::OxygenSensor});
    if (panels.empty())
        for (int i = 0; i < static_cast<int>(def.values.size()) && i < 4; ++i)
            if (!def.values[static_cast<std::size_t>(i)].external) panels.push_back(i);
    addWidebandPanel(def, panels);
    return panels;
}

std::vector<int> defaultWatchValues(const Definition& def) {
    std::vector<int> order;
    const auto add = [&](int column) {
        if (std::find(order.begin(), order.end(), column) == order.end()) order.push_back(column);
    };
    const auto firstOf = [&](Meaning m) {
        if (const std::vector<int> found = valuesMeaning(def, m); !found.empty())
            add(found.front());
    };
    const auto allOf = [&](Meaning m) {
        for (int column : valuesMeaning(def, m))
            add(column);
    };
    firstOf(Meaning::EngineSpeed);
    firstOf(Meaning::ManifoldPressure);
    firstOf(Meaning::AirFlow);
    firstOf(Meaning::Coolant);
    firstOf(Meaning::Spark);
    firstOf(Meaning::KnockRetard);
    allOf(Meaning::OxygenSensor);
    // The wideband's mixture and its state beside the unit's own sensors.
    if (const int afr = widebandValuesAt(def); afr >= 0) {
        add(afr);
        add(afr + 2); // WB status
    }
    allOf(Meaning::Integrator);
    allOf(Meaning::BlockLearn);
    firstOf(Meaning::IdleAir);
    for (int i = 0; i < static_cast<int>(def.values.size()); ++i)
        add(i);
    return order;
}
