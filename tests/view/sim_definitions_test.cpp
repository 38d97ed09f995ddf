// SPDX-License-Identifier: MIT
// The simulator drives every shipped definition: the engine model written into each one's reply
// by its formulas decodes back to the model's values, within one count of each value's
// resolution; in process at moments of every kind of the drive, and end to end through kurto's
// log and aldlview's CSV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/row_name.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "decode.h"
#include "definition_folders.h"
#include "encode.h"
#include "engine_model.h"
#include "engine_reply.h"
#include "meaning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::SizeIs;

struct Shipped {
    std::string name; // the row's name
    std::string path;
};

std::vector<Shipped> shippedDefinitions() {
    std::vector<Shipped> rows;
    for (const std::string& path : definitionFiles(DEFINITIONS_DIR)) {
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.size() - 5);
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        rows.push_back({name, path});
    }
    return rows;
}

Definition loaded(const std::string& path) {
    Definition def;
    std::string error;
    EXPECT_TRUE(loadDefinition(path, def, error)) << error;
    return def;
}

// One count of the value near `raw`, in its units.
double resolutionAt(const ValueDef& value, double raw) {
    const double here = valueOf(value, raw);
    double step = 0;
    for (const double next : {raw + 1, raw - 1})
        if (next >= rawLow(value) && next <= rawHigh(value) && !(value.divide != 0 && next == 0))
            step = std::max(step, std::fabs(valueOf(value, next) - here));
    return step;
}

// What a value can show: the model's figure held inside the values its raw numbers reach.
double withinReach(const ValueDef& value, double figure) {
    double low = INFINITY;
    double high = -INFINITY;
    for (const double raw : {rawLow(value), rawHigh(value), 1.0, -1.0}) {
        if (raw < rawLow(value) || raw > rawHigh(value) || (value.divide != 0 && raw == 0))
            continue;
        const double v = valueOf(value, raw);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    for (const auto& point : value.table) {
        low = std::min(low, point.second);
        high = std::max(high, point.second);
    }
    return std::clamp(figure, low, high);
}

bool flagOfModel(const std::string& name, const EngineState& e, bool& on) {
    if (name == "Closed loop")
        on = e.closedLoop;
    else if (name == "Power enrichment")
        on = e.powerEnrichment;
    else if (name == "Learn enabled")
        on = e.learnEnabled;
    else if (name == "Park/neutral")
        on = e.parkNeutral;
    else if (name == "Decel fuel cut-off")
        on = e.decelFuelCut;
    else
        return false;
    return true;
}

class EveryShippedDefinition : public testing::TestWithParam<Shipped> {};

// Moments of every kind: cold start, idle, pull away, cruise, full throttle, the lift-off's fuel
// cut, warm closed loop with learning, and the lean left bank with its code set.
TEST_P(EveryShippedDefinition, DecodesBackToTheModelInProcess) {
    const Definition own = loaded(GetParam().path);
    const EngineReplyPlan plan = planEngineReply(own);
    const Definition& def = plan.def; // metric, the model's units; the same raw numbers
    int byMeaning = 0;
    for (const double t : {0.5, 10.0, 21.0, 30.0, 41.0, 45.0, 200.0, 241.0, 425.0}) {
        SCOPED_TRACE("at " + std::to_string(t) + " s");
        const EngineState e = engineStateAt(t);
        Frame frame;
        writeEngineReply(plan, e, frame);
        ASSERT_EQ(frame.size, static_cast<std::size_t>(def.length));
        ASSERT_EQ(matchFrame(def, frame.bytes.data(), def.length), FrameMatch::Ours);
        Decoded decoded;
        decodeFrame(def, frame.bytes.data(), def.length, decoded);
        EXPECT_TRUE(decoded.checksumOk);
        for (std::size_t i = 0; i < def.values.size(); ++i) {
            const ValueDef& value = def.values[i];
            SCOPED_TRACE(value.name);
            const double figure = engineFigure(plan, i, e);
            if (std::isnan(figure)) {
                // No meaning: steady, and a value (or a state) it can hold.
                EXPECT_FALSE(std::isnan(decoded.values[i]) && value.states.empty());
                continue;
            }
            if (!value.states.empty()) continue; // shown as a state's name
            ++byMeaning;
            const double expected = withinReach(value, figure);
            EXPECT_NEAR(decoded.values[i], expected,
                        resolutionAt(value, decoded.raws[i]) / 2 + 1e-9);
        }
        for (std::size_t i = 0; i < def.flags.size(); ++i) {
            bool on = false;
            if (flagOfModel(def.flags[i].name, e, on)) {
                EXPECT_EQ(decoded.flags[i], on) << def.flags[i].name;
            }
        }
        bool lean = false;
        for (const int place : decoded.activePlaces)
            lean = lean || isLeanBankCode(def.codes[static_cast<std::size_t>(place)]);
        EXPECT_EQ(lean,
                  e.leanCodeSet && std::any_of(def.codes.begin(), def.codes.end(), isLeanBankCode));
        for (const int place : decoded.activePlaces) {
            EXPECT_TRUE(isLeanBankCode(def.codes[static_cast<std::size_t>(place)]));
        }
    }
    // The engine messages carry the engine: their values have meanings.
    if (own.name.find("message 0") != std::string::npos) {
        EXPECT_GT(byMeaning, 0);
    }
}

// A few figures named independently of the simulator's own choice, in metric units.
struct Spot {
    const char* column;
    double (*model)(const EngineState&);
    double within;
};
const Spot kSpots[] = {
    {"RPM", [](const EngineState& e) { return e.rpm; }, 25},
    {"Engine speed", [](const EngineState& e) { return e.rpm; }, 25},
    {"Coolant", [](const EngineState& e) { return e.coolantC; }, 1},
    {"MAP", [](const EngineState& e) { return e.mapKpa; }, 0.5},
    {"TPS", [](const EngineState& e) { return e.throttlePct; }, 0.5},
    {"Vehicle speed", [](const EngineState& e) { return e.mph * 1.609344; }, 1.7},
    {"Battery", [](const EngineState& e) { return e.batteryV; }, 0.1},
};

// aldlsim --definition answers the definition's own request; kurto logs it and aldlview reads
// the log back to the model's values at each reply's moment.
TEST_P(EveryShippedDefinition, DecodesBackThroughAldlview) {
    constexpr int kReplies = 3;
    const Definition own = loaded(GetParam().path);
    const EngineReplyPlan plan = planEngineReply(own);
    TempFolder dir("aldlsim_definition");
    ASSERT_FALSE(dir.path.empty());
    const std::string transcript = dir.path + "/transcript.txt";
    const std::string log = dir.path + "/drive.alg";
    const Finished run = runSim({"--transcript", transcript, "--definition", GetParam().path, "--",
                                 KURTO_EXE, "-p", "{}", "-n", std::to_string(kReplies), "-t",
                                 "100,10,2000", "-r", own.request, "-f", log});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const ProgramRun csv =
        runProgram(ALDLVIEW_EXE, {"csv", "--units", "metric", GetParam().path, log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(2 + kReplies));
    const std::vector<double> seconds = dataSeconds(readFile(transcript));
    ASSERT_THAT(seconds, SizeIs(kReplies));
    const std::vector<std::string> names = cellsOf(rows[0]);
    for (int r = 0; r < kReplies; ++r) {
        const std::vector<std::string> cells = cellsOf(rows[static_cast<std::size_t>(2 + r)]);
        ASSERT_THAT(cells, SizeIs(names.size()));
        const EngineState e = engineStateAt(seconds[static_cast<std::size_t>(r)]);
        for (std::size_t i = 0; i < plan.def.values.size(); ++i) {
            const ValueDef& value = plan.def.values[i];
            const double figure = engineFigure(plan, i, e);
            if (std::isnan(figure) || !value.states.empty()) continue;
            const auto column = std::find(names.begin(), names.end(), value.name);
            ASSERT_NE(column, names.end()) << value.name;
            const std::string& cell = cells[static_cast<std::size_t>(column - names.begin())];
            const double raw = rawFor(value, figure);
            // One count, and half of the last digit the CSV shows.
            const std::size_t point = cell.find('.');
            const double digit =
                point == std::string::npos
                    ? 1
                    : std::pow(10.0, -static_cast<double>(cell.size() - point - 1));
            EXPECT_NEAR(std::atof(cell.c_str()), withinReach(value, figure),
                        resolutionAt(value, raw) + digit / 2)
                << value.name << " in reply " << r + 1;
        }
        for (const Spot& spot : kSpots) {
            const auto column = std::find(names.begin(), names.end(), spot.column);
            if (column == names.end()) continue;
            const std::string& cell = cells[static_cast<std::size_t>(column - names.begin())];
            EXPECT_NEAR(std::atof(cell.c_str()), spot.model(e), spot.within) << spot.column;
        }
        EXPECT_EQ(cells.back(), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryShippedDefinition, testing::ValuesIn(shippedDefinitions()),
                         rowName<Shipped>);

} // namespace
