// SPDX-License-Identifier: MIT
// End to end: aldlsim plays the engine, kurto logs its replies, aldlview decodes the log by the
// simulator's definition, and every value is what the engine model said at the moment the
// simulator took each reply's data (its transcript's "data" marks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "engine_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::SizeIs;

// Patient read timeouts: the suite may share a loaded machine or run under the sanitizers.
constexpr const char* kPatient = "100,10,2000";
constexpr int kSamples = 12;

// A column of the definition and the model's figure for it, to within one step of the raw
// number (`step`, the definition's scale) and the rounding of the shown decimals.
struct Expected {
    const char* column;
    std::function<double(const EngineState&)> model;
    double step;
};

const std::vector<Expected> kExpected = {
    {"RPM", [](const EngineState& e) { return e.rpm; }, 25},
    {"Desired idle", [](const EngineState& e) { return e.desiredIdleRpm; }, 12.5},
    {"Coolant", [](const EngineState& e) { return e.coolantC; }, 0.75},
    {"Intake air", [](const EngineState& e) { return e.intakeAirC; }, 0.75},
    {"MAP", [](const EngineState& e) { return e.mapKpa; }, 0.369},
    {"Baro", [](const EngineState& e) { return e.baroKpa; }, 0.369},
    {"MAF", [](const EngineState& e) { return e.mafGs; }, 0.0078125},
    {"TPS", [](const EngineState& e) { return e.throttlePct; }, 0.392},
    {"O2 left", [](const EngineState& e) { return e.o2LeftMv; }, 4.44},
    {"O2 right", [](const EngineState& e) { return e.o2RightMv; }, 4.44},
    {"INT left", [](const EngineState& e) { return e.intLeft; }, 1},
    {"INT right", [](const EngineState& e) { return e.intRight; }, 1},
    {"BLM left", [](const EngineState& e) { return e.blmLeft; }, 1},
    {"BLM right", [](const EngineState& e) { return e.blmRight; }, 1},
    {"Spark advance", [](const EngineState& e) { return e.sparkDeg; }, 1},
    {"Battery", [](const EngineState& e) { return e.batteryV; }, 0.1},
    {"Vehicle speed", [](const EngineState& e) { return e.mph; }, 1},
    {"IAC position", [](const EngineState& e) { return e.iacSteps; }, 1},
    {"Closed loop", [](const EngineState& e) { return e.closedLoop; }, 0},
    {"Learn enabled", [](const EngineState& e) { return e.learnEnabled; }, 0},
    {"Park/neutral", [](const EngineState& e) { return e.parkNeutral; }, 0},
    {"Power enrichment", [](const EngineState& e) { return e.powerEnrichment; }, 0},
    {"Fan 1", [](const EngineState& e) { return e.fan1; }, 0},
};

TEST(AldlviewEndToEnd, ValuesAreTheEngineModelsAtEachReply) {
    TempFolder dir("aldlview_e2e");
    ASSERT_FALSE(dir.path.empty());
    const std::string transcript = dir.path + "/transcript.txt";
    const std::string log = dir.path + "/drive.alg";
    const Finished run = runSim({"--transcript", transcript, "--", KURTO_EXE, "-p", "{}", "-n",
                                 std::to_string(kSamples), "-t", kPatient, "-f", log});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", SIM_DEFINITION, log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(2 + kSamples));
    const std::vector<double> seconds = dataSeconds(readFile(transcript));
    ASSERT_THAT(seconds, SizeIs(kSamples));

    const std::vector<std::string> names = cellsOf(rows[0]);
    auto columnOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return std::size_t{0};
    };
    const double firstSeconds = seconds[0];
    for (int i = 0; i < kSamples; ++i) {
        const std::vector<std::string> cells = cellsOf(rows[static_cast<std::size_t>(2 + i)]);
        ASSERT_THAT(cells, SizeIs(names.size()));
        const EngineState engine = engineStateAt(seconds[static_cast<std::size_t>(i)]);
        SCOPED_TRACE("reply " + std::to_string(i + 1) + " at " +
                     std::to_string(seconds[static_cast<std::size_t>(i)]) + " s");
        for (const Expected& expected : kExpected) {
            const std::string& cell = cells[columnOf(expected.column)];
            const double shown = std::atof(cell.c_str());
            // A step for the raw number, and half of the last shown digit.
            const std::size_t point = cell.find('.');
            const double digit =
                point == std::string::npos
                    ? 1
                    : std::pow(10.0, -static_cast<double>(cell.size() - point - 1));
            EXPECT_NEAR(shown, expected.model(engine), expected.step + digit / 2)
                << expected.column;
        }
        const bool leanCode = cells[columnOf("Codes")].find("44") != std::string::npos;
        EXPECT_EQ(leanCode, engine.leanCodeSet);
        EXPECT_EQ(cells[columnOf("Checksum")], "ok");
        // The log's clock, from kurto's time stamps, follows the simulator's within the
        // scheduling of two processes.
        const double logged = std::atof(cells[0].c_str());
        EXPECT_NEAR(logged, seconds[static_cast<std::size_t>(i)] - firstSeconds, 0.1);
    }
}

// The simulator's other messages, each by its own shipped definition: the engine speed, coolant,
// vehicle speed and VIN the simulator put in them are where those definitions read them.
TEST(AldlviewEndToEnd, OtherMessagesDecodeByTheirOwnDefinitions) {
    TempFolder dir("aldlview_e2e_messages");
    ASSERT_FALSE(dir.path.empty());
    const std::string folder =
        std::string(SIM_DEFINITION).substr(0, std::string(SIM_DEFINITION).rfind('/') + 1);
    struct Message {
        const char* request;
        const char* definition;
        // Each column against the model, within `within`.
        std::vector<std::pair<const char*, std::function<double(const EngineState&)>>> columns;
        double within;
    };
    const Message messages[] = {
        {"f4 57 01 01",
         "a274-lt1-f-car-msg1.toml",
         {{"Engine speed", [](const EngineState& e) { return e.rpm; }},
          {"Coolant", [](const EngineState& e) { return e.coolantC * 1.8 + 32; }},
          {"Vehicle speed", [](const EngineState& e) { return e.mph; }}},
         25},
        {"f4 57 01 02",
         "a274-lt1-f-car-msg2.toml",
         {{"Engine speed (reference period)", [](const EngineState& e) { return e.rpm; }}},
         25},
        {"f4 57 01 04", "a274-lt1-f-car-msg4.toml", {}, 0},
        {"f4 57 01 06", "a274-lt1-f-car-msg6.toml", {}, 0},
    };
    for (const Message& m : messages) {
        SCOPED_TRACE(m.definition);
        const std::string transcript = dir.path + "/transcript.txt";
        const std::string log = dir.path + "/drive.alg";
        std::remove(log.c_str());
        const Finished run = runSim({"--transcript", transcript, "--", KURTO_EXE, "-p", "{}", "-n",
                                     "4", "-t", kPatient, "-r", m.request, "-f", log});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", folder + m.definition, log});
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        EXPECT_EQ(csv.err, ""); // every line a reply of this definition
        const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
        ASSERT_THAT(rows, SizeIs(2 + 4));
        const std::vector<double> seconds = dataSeconds(readFile(transcript));
        ASSERT_THAT(seconds, SizeIs(4));
        const std::vector<std::string> names = cellsOf(rows[0]);
        auto cellOf = [&](const std::vector<std::string>& cells, const std::string& name) {
            for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i)
                if (names[i] == name) return cells[i];
            ADD_FAILURE() << "no column " << name;
            return std::string();
        };
        for (std::size_t i = 0; i < 4; ++i) {
            const std::vector<std::string> cells = cellsOf(rows[2 + i]);
            const EngineState engine = engineStateAt(seconds[i]);
            for (const auto& [column, model] : m.columns)
                EXPECT_NEAR(std::atof(cellOf(cells, column).c_str()), model(engine), m.within)
                    << column << " in reply " << i + 1;
            EXPECT_EQ(cellOf(cells, "Checksum"), "ok");
            if (std::string(m.definition).find("msg4") != std::string::npos) {
                const std::string vin = cellOf(cells, "VIN");
                EXPECT_EQ(vin.size(), 17u) << vin;
                EXPECT_EQ(vin.find('\\'), std::string::npos) << vin; // nothing unprintable
            }
        }
    }
}

// The published light-truck reply, as the simulator plays it to kurto's default request: the
// log is identified as the trucks' stream, and decodes to what that truck showed (a cold engine,
// off, in park).
TEST(AldlviewEndToEnd, ThePublishedTruckReplyIsIdentifiedAndDecodedByItsStream) {
    TempFolder dir("aldlview_e2e_truck");
    ASSERT_FALSE(dir.path.empty());
    const std::string folder =
        std::string(SIM_DEFINITION).substr(0, std::string(SIM_DEFINITION).rfind('/') + 1);
    const std::string log = dir.path + "/truck.alg";
    const Finished run =
        runSim({"--published", "--", KURTO_EXE, "-p", "{}", "-n", "2", "-t", kPatient, "-f", log});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // Both replies fit the trucks' stream (the count before the file's name).
    const ProgramRun identify = runProgram(ALDLVIEW_EXE, {"identify", log});
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_THAT(identify.out, testing::HasSubstr("2  a217-tbi-truck.toml")) << identify.out;

    const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", folder + "a217-tbi-truck.toml", log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(2 + 2));
    const std::vector<std::string> names = cellsOf(rows[0]);
    for (std::size_t row = 2; row < rows.size(); ++row) {
        const std::vector<std::string> cells = cellsOf(rows[row]);
        ASSERT_THAT(cells, SizeIs(names.size()));
        std::map<std::string, std::string> cell;
        for (std::size_t i = 0; i < names.size(); ++i)
            cell[names[i]] = cells[i];
        EXPECT_EQ(cell["Coolant"], "8.0");
        EXPECT_EQ(cell["MAP"], "103.3");
        EXPECT_EQ(cell["Range"], "Park/neutral");
        EXPECT_EQ(cell["Engine running"], "0");
        EXPECT_EQ(cell["Checksum"], "ok");
    }
}

} // namespace
