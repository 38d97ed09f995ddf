// SPDX-License-Identifier: MIT
// The engine model over a drive, and its frames read back through the shipped definition of
// the stream with a decoder of the test's own.
#include "engine_data.h"
#include "engine_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kStepS = 0.05;
constexpr double kDriveS = 1300; // past two of the lean episodes (400 s and 1000 s)

// One [[value]], [[flag]] or [[code]] table of a definition: its keys as written.
using Table = std::map<std::string, std::string>;
struct Tables {
    Table top;
    std::vector<Table> values, flags, codes;
};

// Reads the flat subset of TOML the shipped definitions use: key = number, string or boolean,
// one a line, and no inline tables.
Tables readDefinition(const std::string& path) {
    Tables out;
    std::ifstream in(path);
    std::string line;
    Table* current = &out.top;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "[[value]]") current = &out.values.emplace_back();
        if (line == "[[flag]]") current = &out.flags.emplace_back();
        if (line == "[[code]]") current = &out.codes.emplace_back();
        std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 3);
        if (value.front() == '"') value = value.substr(1, value.rfind('"') - 1);
        (*current)[line.substr(0, eq)] = value;
    }
    return out;
}

double number(const Table& t, const std::string& key, double otherwise) {
    auto at = t.find(key);
    return at == t.end() ? otherwise : std::stod(at->second);
}

std::uint8_t dataByte(const Frame& frame, const Table& t) {
    return frame.bytes[static_cast<std::size_t>(number(t, "byte", 0)) + 2];
}

double decodeValue(const Frame& frame, const Table& t) {
    std::size_t at = static_cast<std::size_t>(number(t, "byte", 0)) + 2;
    double raw = frame.bytes[at];
    if (number(t, "bits", 8) == 16) raw = raw * 256 + frame.bytes[at + 1];
    return raw * number(t, "scale", 1) + number(t, "add", 0);
}

bool decodeBit(const Frame& frame, const Table& t) {
    return (dataByte(frame, t) >> static_cast<int>(number(t, "bit", 0)) & 1) != 0;
}

const Tables& a274() {
    static const Tables tables = readDefinition(DEFINITIONS_DIR "/a274-lt1-f-car.toml");
    return tables;
}

TEST(EngineModel, WarmsUpIntoClosedLoopAndStaysPlausible) {
    double firstClosedS = -1, lastCoolant = 0;
    double o2Sum = 0, intSum = 0, closedSamples = 0;
    double o2Low = 2000, o2High = 0, rpmLow = 1e9, rpmHigh = 0;
    bool codeSeen = false, codeFreeWarmSeen = false;
    for (double t = 0; t < kDriveS; t += kStepS) {
        EngineState e = engineStateAt(t);
        SCOPED_TRACE(t);
        ASSERT_GE(e.coolantC, lastCoolant) << "the coolant only warms";
        lastCoolant = e.coolantC;
        if (e.closedLoop) {
            ASSERT_TRUE(e.o2Ready);
            ASSERT_GE(e.coolantC, 50) << "closed loop only once warm";
            ASSERT_FALSE(e.powerEnrichment);
            if (firstClosedS < 0) firstClosedS = t;
            o2Sum += e.o2LeftMv;
            intSum += e.intLeft;
            ++closedSamples;
            o2Low = std::min(o2Low, e.o2LeftMv);
            o2High = std::max(o2High, e.o2LeftMv);
        } else {
            ASSERT_EQ(e.intLeft, 128) << "the integrator rests in open loop";
        }
        ASSERT_FALSE(e.learnEnabled && !e.closedLoop);
        ASSERT_GE(e.blmLeft, 118);
        ASSERT_LE(e.blmLeft, 138);
        ASSERT_GE(e.mapKpa, 20);
        ASSERT_LE(e.mapKpa, e.baroKpa);
        ASSERT_GE(e.throttlePct, 0);
        ASSERT_LE(e.throttlePct, 100);
        rpmLow = std::min(rpmLow, e.rpm);
        rpmHigh = std::max(rpmHigh, e.rpm);
        codeSeen = codeSeen || e.leanCodeSet;
        codeFreeWarmSeen = codeFreeWarmSeen || (e.coolantC > 85 && !e.leanCodeSet);
    }
    EXPECT_GT(firstClosedS, 60);
    EXPECT_LT(firstClosedS, 120);
    EXPECT_NEAR(o2Sum / closedSamples, 450, 80) << "the sensor swings about stoichiometric";
    EXPECT_LT(o2Low, 200);
    EXPECT_GT(o2High, 700);
    EXPECT_NEAR(intSum / closedSamples, 128, 8);
    EXPECT_GT(rpmLow, 650);
    EXPECT_LT(rpmLow, 900) << "a warm idle";
    EXPECT_GT(rpmHigh, 4000) << "it revs";
    EXPECT_LT(rpmHigh, 6000);
    EXPECT_TRUE(codeSeen);
    EXPECT_TRUE(codeFreeWarmSeen) << "the code comes and goes";
}

// The exhaust's true ratio behind the oxygen sensors, which the simulated wideband reports.
TEST(EngineModel, TheTrueAirFuelRatioFollowsTheLoop) {
    double closedSum = 0, closedCount = 0, closedLow = 99, closedHigh = 0;
    bool leanSeen = false;
    for (double t = 0; t < kDriveS; t += kStepS) {
        const EngineState e = engineStateAt(t);
        SCOPED_TRACE(t);
        ASSERT_GT(e.afr, 10);
        ASSERT_LT(e.afr, 22);
        if (e.powerEnrichment) {
            ASSERT_LT(e.afr, 13) << "power enrichment runs rich";
        } else if (e.decelFuelCut) {
            ASSERT_GT(e.afr, 18) << "no fuel, much air";
        } else if (!e.closedLoop) {
            ASSERT_LT(e.afr, 14.7) << "open loop off the throttle is the cold start's enrichment";
        } else if (e.o2LeftMv < 300 && e.intLeft > 140) {
            // The left bank running lean, its integrator pulling against it.
            ASSERT_GT(e.afr, 15.5);
            leanSeen = true;
        } else {
            // Rich while the oxygen sensor reads rich, lean while it reads lean.
            ASSERT_EQ(e.afr<14.7, e.o2LeftMv> 450);
            closedSum += e.afr;
            ++closedCount;
            closedLow = std::min(closedLow, e.afr);
            closedHigh = std::max(closedHigh, e.afr);
        }
    }
    EXPECT_NEAR(closedSum / closedCount, 14.7, 0.1);
    EXPECT_LT(closedLow, 14.5);
    EXPECT_GT(closedHigh, 14.9);
    EXPECT_TRUE(leanSeen);
    EXPECT_LT(engineStateAt(1).afr, 13.5) << "a cold start runs rich";
}

TEST(EngineModel, BlockLearnTakesOverTheIntegratorsCorrection) {
    // At a warm idle long after learning began, the block learn holds the cell's correction
    // and the integrator is back about 128; just after learning began, the other way round.
    auto meanOver = [](double from, double to, auto field) {
        double sum = 0, n = 0;
        for (double t = from; t < to; t += kStepS) {
            EngineState e = engineStateAt(t);
            if (!e.closedLoop || e.blmCell != 16) continue;
            sum += field(e);
            ++n;
        }
        return sum / n;
    };
    auto blm = [](const EngineState& e) { return e.blmLeft; };
    auto integrator = [](const EngineState& e) { return e.intLeft; };
    EXPECT_NEAR(meanOver(180, 199, blm), 128, 1.5);
    EXPECT_GT(meanOver(180, 199, integrator), 132);
    EXPECT_GT(meanOver(900, 919, blm), 133);
    EXPECT_NEAR(meanOver(900, 919, integrator), 128, 2);
}

TEST(EngineModel, FramesAreWholeMessageZeroRepliesWithGoodChecksums) {
    for (double t = 0; t < kDriveS; t += 0.37) {
        Frame frame;
        buildMode1Frame(frame, kModelReplyBytes, t);
        ASSERT_EQ(frame.size, 64u);
        ASSERT_EQ(frame.bytes[0], 0xF4);
        ASSERT_EQ(frame.bytes[1], 0x92);
        ASSERT_EQ(frame.bytes[2], 0x01);
        ASSERT_EQ(frameSum(std::span(frame.bytes.data(), frame.size)), 0) << t;
    }
}

// What the definition's columns should read: the model's value and how far the byte's rounding
// may put it off.
struct Expected {
    const char* name;
    std::function<double(const EngineState&)> value;
};

TEST(EngineModel, TheShippedDefinitionReadsTheModelBack) {
    const Tables& def = a274();
    ASSERT_EQ(number(def.top, "length", 0), static_cast<double>(kModelReplyBytes));
    ASSERT_EQ(def.top.at("request"), "f4 57 01 00");
    const std::vector<Expected> values{
        {"RPM", [](const EngineState& e) { return e.rpm; }},
        {"Desired idle", [](const EngineState& e) { return e.desiredIdleRpm; }},
        {"Coolant", [](const EngineState& e) { return e.coolantC; }},
        {"Intake air", [](const EngineState& e) { return e.intakeAirC; }},
        {"MAP", [](const EngineState& e) { return e.mapKpa; }},
        {"Baro", [](const EngineState& e) { return e.baroKpa; }},
        {"MAF", [](const EngineState& e) { return e.mafGs; }},
        {"TPS", [](const EngineState& e) { return e.throttlePct; }},
        {"TPS voltage", [](const EngineState& e) { return e.throttleV; }},
        {"O2 left", [](const EngineState& e) { return e.o2LeftMv; }},
        {"O2 right", [](const EngineState& e) { return e.o2RightMv; }},
        {"INT left", [](const EngineState& e) { return e.intLeft; }},
        {"INT right", [](const EngineState& e) { return e.intRight; }},
        {"BLM left", [](const EngineState& e) { return e.blmLeft; }},
        {"BLM right", [](const EngineState& e) { return e.blmRight; }},
        {"BLM cell", [](const EngineState& e) { return e.blmCell; }},
        {"Injector pulse left", [](const EngineState& e) { return e.injectorMs; }},
        {"Spark advance", [](const EngineState& e) { return e.sparkDeg; }},
        {"Knock retard", [](const EngineState& e) { return e.knockRetardDeg; }},
        {"Knock counts", [](const EngineState& e) { return e.knockCounts; }},
        {"IAC position", [](const EngineState& e) { return e.iacSteps; }},
        {"Battery", [](const EngineState& e) { return e.batteryV; }},
        {"Vehicle speed", [](const EngineState& e) { return e.mph; }},
        {"Run time", [](const EngineState& e) { return e.runTimeS; }},
    };
    const std::vector<Expected> flags{
        {"Closed loop", [](const EngineState& e) { return e.closedLoop; }},
        {"Left O2 ready", [](const EngineState& e) { return e.o2Ready; }},
        {"Learn enabled", [](const EngineState& e) { return e.learnEnabled; }},
        {"Power enrichment", [](const EngineState& e) { return e.powerEnrichment; }},
        {"Engine codes set", [](const EngineState& e) { return e.leanCodeSet; }},
        {"Park/neutral", [](const EngineState& e) { return e.parkNeutral; }},
    };
    auto find = [](const std::vector<Table>& tables, const std::string& key,
                   const std::string& wanted) -> const Table& {
        for (const Table& t : tables)
            if (t.at(key) == wanted) return t;
        ADD_FAILURE() << "no " << wanted << " in the definition";
        return tables.front();
    };
    for (double t = 0; t < kDriveS; t += 0.73) {
        SCOPED_TRACE(t);
        EngineState e = engineStateAt(t);
        Frame frame;
        encodeEngineState(e, frame);
        for (const Expected& x : values) {
            const Table& v = find(def.values, "name", x.name);
            // A byte holds the nearest step, so the reading is within half a step.
            double halfStep = std::abs(number(v, "scale", 1)) / 2 + 1e-9;
            ASSERT_NEAR(decodeValue(frame, v), x.value(e), halfStep) << x.name;
        }
        for (const Expected& x : flags)
            ASSERT_EQ(decodeBit(frame, find(def.flags, "name", x.name)), x.value(e) != 0) << x.name;
        for (const Table& code : def.codes) {
            bool expected = code.at("number") == std::to_string(kLeanCode) && e.leanCodeSet;
            ASSERT_EQ(decodeBit(frame, code), expected) << "code " << code.at("number");
        }
    }
}

// The stream's other messages carry the same engine as message 0 at the same moment, where their
// sheets place its values, and have their sheets' lengths with good checksums.
TEST(OtherMessages, HoldTheEngineOfMessageZeroInTheirOwnPlaces) {
    const std::map<unsigned, std::size_t> lengths{{1, 50}, {2, 57}, {4, 49}, {6, 42}};
    auto at = [](const Frame& f, int sheetByte) {
        return f.bytes[static_cast<std::size_t>(sheetByte) + 2];
    };
    auto word = [&](const Frame& f, int sheetByte) {
        return at(f, sheetByte) * 256 + at(f, sheetByte + 1);
    };
    for (double t = 0; t < kDriveS; t += 7.3) {
        SCOPED_TRACE(t);
        const EngineState e = engineStateAt(t);
        Frame zero;
        encodeEngineState(e, zero);
        std::map<unsigned, Frame> m;
        for (const auto& [message, length] : lengths) {
            ASSERT_TRUE(buildOtherMessage(m[message], message, t));
            const Frame& f = m[message];
            ASSERT_EQ(f.size, length) << message;
            EXPECT_EQ(f.bytes[1], 0x55 + length - 3) << message;
            EXPECT_EQ(frameSum(std::span(f.bytes.data(), f.size)), 0) << message;
        }
        // Engine speed at 1/8 rpm, road speed at 1/2 mph; the reference period as message 0's.
        EXPECT_NEAR(word(m[1], 8) * 0.125, e.rpm, 0.0625);
        EXPECT_NEAR(at(m[1], 10) * 0.5, e.mph, 0.25);
        EXPECT_EQ(word(m[2], 26), word(zero, 18));
        for (unsigned message : {1u, 2u}) {
            const int range = message == 1 ? 15 : 29;
            EXPECT_EQ(at(m[message], range), e.parkNeutral ? 0x40 : 0x08) << message;
        }
        EXPECT_EQ((at(m[1], 39) & 1) != 0, e.closedLoop);
        EXPECT_EQ((at(m[2], 4) & 0x80) != 0, e.leanCodeSet);
        EXPECT_EQ(std::string(m[4].bytes.begin() + 3, m[4].bytes.begin() + 20),
                  "2G1FP22P0S0000001");
    }
    Frame none;
    EXPECT_FALSE(buildOtherMessage(none, 3, 0));
}

} // namespace
