// SPDX-License-Identifier: MIT
// What plot and watch open on when the command line names nothing: the values a tuner reads
// first, found by their names wherever a definition puts them, or the definition's own lists.
#include "definition.h"
#include "meaning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

Definition parsed(const std::vector<std::string>& names, const std::string& tail = "") {
    std::string text = "name = \"s\"\nid = 0xF4\nmode = 1\nlength = 40\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "[[value]]\nname = \"" + names[i] + "\"\nbyte = " + std::to_string(i + 1) + "\n";
    text += "[[flag]]\nname = \"Closed loop\"\nbyte = 30\nbit = 0\n" + tail;
    Definition def;
    std::string error;
    EXPECT_TRUE(parseDefinition(text, "s.toml", def, error)) << error;
    return def;
}

std::vector<std::string> namesOf(const Definition& def, const std::vector<int>& columns) {
    std::vector<std::string> names;
    for (int column : columns)
        names.push_back(column < static_cast<int>(def.values.size())
                            ? def.values[static_cast<std::size_t>(column)].name
                            : def.flags[column - def.values.size()].name);
    return names;
}

// Names in an order no tuner reads them, near-misses first ("RPM variation", "TPS voltage").
const std::vector<std::string> kShuffled = {
    "O2 right",     "RPM variation", "Knock counts", "TPS voltage", "BLM cell",   "O2 left",
    "IAC position", "BLM left",      "Coolant",      "MAF",         "INT left",   "Spark advance",
    "Knock retard", "Battery",       "TPS",          "RPM",         "IAC minimum"};

TEST(Meaning, PlotOpensOnSpeedThrottleLoadCoolantAndTheFirstOxygenSensor) {
    const Definition def = parsed(kShuffled);
    EXPECT_THAT(namesOf(def, defaultPlotPanels(def)),
                ElementsAre("RPM", "TPS", "MAF", "Coolant", "O2 right"));
    // Manifold pressure before air flow, where both are.
    std::vector<std::string> both = kShuffled;
    both.push_back("MAP");
    const Definition withMap = parsed(both);
    EXPECT_THAT(namesOf(withMap, defaultPlotPanels(withMap)),
                ElementsAre("RPM", "TPS", "MAP", "Coolant", "O2 right"));
    // A definition whose names say none of these: its first four values, as before.
    const Definition other = parsed({"Speed", "Temp", "Load", "Volts", "Amps"});
    EXPECT_THAT(namesOf(other, defaultPlotPanels(other)),
                ElementsAre("Speed", "Temp", "Load", "Volts"));
    // The definition's own choice, flags too.
    const Definition chosen =
        parsed(kShuffled, "[plot]\npanels = [\"Battery\", \"Closed loop\"]\n");
    EXPECT_THAT(namesOf(chosen, defaultPlotPanels(chosen)), ElementsAre("Battery", "Closed loop"));
}

TEST(Meaning, WatchOpensOnWhatATunerReadsThenTheRest) {
    const Definition def = parsed(kShuffled);
    EXPECT_THAT(namesOf(def, defaultWatchValues(def)),
                ElementsAre("RPM", "MAF", "Coolant", "Spark advance", "Knock retard", "O2 right",
                            "O2 left", "INT left", "BLM left", "IAC position",
                            // the rest in the definition's order
                            "RPM variation", "Knock counts", "TPS voltage", "BLM cell", "Battery",
                            "TPS", "IAC minimum"));
    const Definition chosen = parsed(kShuffled, "[watch]\nvalues = [\"Battery\", \"RPM\"]\n");
    EXPECT_THAT(chosen.watchValues, ElementsAre("Battery", "RPM"));
}

} // namespace
