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
    }
    return {};
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

std::vector<int> valuesMeaning(const Definition& def, Meaning meaning) {
    const std::vector<std::string> names = namesOf(meaning);
    std::vector<int> exact, starting;
    for (std::size_t i = 0; i < def.values.size(); ++i) {
        const std::string name = lower(def.values[i].name);
        // The block learn's cell number is no trim.
        if (meaning == Meaning::BlockLearn && name.find("cell") != std::string::npos) continue;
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

namespace {

// The wideband's AFR, merged beside the log, is what a tuner opens a drive's picture for.
void addWidebandPanel(const Definition& def, std::vector<int>& panels) {
    const int afr = widebandValuesAt(def);
    if (afr >= 0 && std::find(panels.begin(), panels.end(), afr) == panels.end())
        panels.push_back(afr);
}

} // namespace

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
