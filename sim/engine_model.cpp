// SPDX-License-Identifier: MIT
#include "engine_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr double kStartCoolantC = 20;
constexpr double kThermostatC = 90;
constexpr double kWarmUpTauS = 150;
constexpr double kO2ReadyS = 40;
constexpr double kClosedLoopC = 50;
constexpr double kLearnC = 70;
constexpr double kLearnTauS = 60;
constexpr double kBaroKpa = 100;
constexpr double kWarmIdleRpm = 750;
constexpr double kFastIdleExtraRpm = 350;

constexpr double kDrivePeriodS = 60;
constexpr double kLeanFromS = 400;
constexpr double kLeanPeriodS = 600;
constexpr double kLeanLengthS = 30;
constexpr double kLeanCodeAfterS = 10;
constexpr double kHotKnockC = 80;
constexpr double kStoichiometric = 14.7;

// One minute of driving: throttle, engine speed above idle and road speed at points in the
// minute, straight lines between them.
struct DrivePoint {
    double atS;
    double throttlePct;
    double rpmAboveIdle;
    double mph;
};
constexpr std::array kDrive{
    DrivePoint{0, 0, 0, 0},        DrivePoint{18, 0, 0, 0},      // idle
    DrivePoint{20, 25, 2050, 8},   DrivePoint{24, 15, 1250, 35}, // pull away
    DrivePoint{38, 15, 1250, 45},                                // cruise
    DrivePoint{40, 90, 3850, 50},  DrivePoint{43, 90, 3850, 62}, // full throttle
    DrivePoint{43.5, 0, 3300, 62}, DrivePoint{48, 0, 250, 20},   // lift-off
    DrivePoint{50, 0, 0, 0},       DrivePoint{60, 0, 0, 0},      // idle
};
constexpr double kFullThrottleFromS = 40;
constexpr double kFullThrottleToS = 43;

DrivePoint driveAt(double phase) {
    for (std::size_t i = 1; i < kDrive.size(); ++i) {
        const DrivePoint& a = kDrive[i - 1];
        const DrivePoint& b = kDrive[i];
        if (phase > b.atS) continue;
        double f = (phase - a.atS) / (b.atS - a.atS);
        return {phase, a.throttlePct + f * (b.throttlePct - a.throttlePct),
                a.rpmAboveIdle + f * (b.rpmAboveIdle - a.rpmAboveIdle),
                a.mph + f * (b.mph - a.mph)};
    }
    return kDrive.back();
}

double coolantAt(double t) {
    return kThermostatC - (kThermostatC - kStartCoolantC) * std::exp(-t / kWarmUpTauS);
}

// When the coolant first reaches `celsius`.
double timeOfCoolant(double celsius) {
    return -kWarmUpTauS * std::log((kThermostatC - celsius) / (kThermostatC - kStartCoolantC));
}

// How much of [0, t] fell inside the windows [start + k * period, start + k * period + length).
double timeInWindows(double t, double start, double period, double length) {
    if (t <= start) return 0;
    double done = std::floor((t - start) / period);
    return done * length + std::min(length, t - start - done * period);
}

// The fuel error the block learn ends up correcting, by cell: a little lean at idle, a little
// rich at cruise, about right elsewhere.
constexpr std::array<double, 18> kCellError{126, 124, 122, 125, 127, 123, 121, 126, 129,
                                            128, 127, 130, 131, 130, 129, 132, 135, 133};

int blmCellFor(double rpm, double mapKpa, double mph, bool parkNeutral) {
    if (mph < 1) return parkNeutral ? 16 : 17;
    int rpmBin = rpm < 1200 ? 0 : rpm < 2000 ? 1 : rpm < 2800 ? 2 : 3;
    int mapBin = mapKpa < 40 ? 0 : mapKpa < 60 ? 1 : mapKpa < 80 ? 2 : 3;
    return mapBin * 4 + rpmBin;
}

// A switching sensor: mostly rich or lean, quickly across 450 mV.
double swingMv(double phase) {
    return 450 + 380 * std::tanh(3 * std::sin(phase));
}

} // namespace

EngineState engineStateAt(double seconds) {
    const double t = std::max(0.0, seconds);
    EngineState e;
    e.runTimeS = std::floor(t);
    e.coolantC = coolantAt(t);
    e.intakeAirC = 25 + 10 * (1 - std::exp(-t / 300));
    e.baroKpa = kBaroKpa;
    const double coldness = std::clamp((kThermostatC - e.coolantC) / 70, 0.0, 1.0);

    const double phase = std::fmod(t, kDrivePeriodS);
    const DrivePoint drive = driveAt(phase);
    e.desiredIdleRpm = kWarmIdleRpm + kFastIdleExtraRpm * coldness;
    // A little unevenness, as a real idle has.
    double jitter = 12 * std::sin(kTwoPi * 1.7 * t) + 7 * std::sin(kTwoPi * 4.3 * t + 1);
    e.rpm = e.desiredIdleRpm + drive.rpmAboveIdle + jitter;
    e.rpmVariationPct = drive.rpmAboveIdle < 1 ? 2.0 + 0.5 * std::sin(kTwoPi * 0.3 * t) : 0.6;
    e.throttlePct = drive.throttlePct;
    e.throttleV = 0.40 + 0.041 * e.throttlePct;
    e.mph = drive.mph;
    e.parkNeutral = e.mph < 1 && (phase < 19 || phase >= 50);
    e.gear = e.parkNeutral ? 0 : e.mph < 10 ? 1 : e.mph < 20 ? 2 : e.mph < 35 ? 3 : 4;
    e.tccCommanded = e.mph >= 40 && e.throttlePct < 30;

    e.powerEnrichment = phase >= kFullThrottleFromS && phase < kFullThrottleToS;
    e.decelFuelCut = e.throttlePct < 0.5 && drive.rpmAboveIdle > 500;
    if (e.decelFuelCut)
        e.mapKpa = 22;
    else
        e.mapKpa = 33 + 5 * coldness + 62 * std::pow(e.throttlePct / 100, 0.7);
    e.mapKpa = std::min(e.mapKpa, e.baroKpa - 2);
    e.mafGs = e.rpm * e.mapKpa * 0.00035;

    e.o2Ready = t >= kO2ReadyS;
    e.closedLoop = e.o2Ready && e.coolantC >= kClosedLoopC && !e.powerEnrichment && !e.decelFuelCut;
    e.learnEnabled = e.closedLoop && e.coolantC >= kLearnC;
    e.blmCell = blmCellFor(e.rpm, e.mapKpa, e.mph, e.parkNeutral);

    // Learning began when the coolant reached kLearnC; what is learnt stays when the loop opens.
    const double learnt = 1 - std::exp(-std::max(0.0, t - timeOfCoolant(kLearnC)) / kLearnTauS);
    const double error = kCellError[static_cast<std::size_t>(e.blmCell)] - 128;
    e.blmLeft = 128 + error * learnt;
    e.blmRight = 128 + (error - 1) * learnt;

    double leanS = -1; // how long the left bank has been running lean, or -1
    if (t >= kLeanFromS && std::fmod(t - kLeanFromS, kLeanPeriodS) < kLeanLengthS)
        leanS = std::fmod(t - kLeanFromS, kLeanPeriodS);
    const bool leanBank = leanS >= 0 && e.closedLoop;
    e.leanCodeSet = leanS >= kLeanCodeAfterS;

    // Faster switching at higher flow, as the loop's transport delay shortens.
    const double switchPhase = kTwoPi * t * (1.0 + e.rpm / 1500);
    if (!e.o2Ready) {
        e.o2LeftMv = e.o2RightMv = 450; // a cold sensor sits at its bias voltage
    } else if (e.powerEnrichment) {
        e.o2LeftMv = e.o2RightMv = 880;
    } else if (e.decelFuelCut) {
        e.o2LeftMv = e.o2RightMv = 90;
    } else if (!e.closedLoop) {
        e.o2LeftMv = 700 + 60 * std::sin(kTwoPi * 0.5 * t); // cold enrichment runs rich
        e.o2RightMv = 690 + 60 * std::sin(kTwoPi * 0.5 * t + 1);
    } else {
        e.o2LeftMv = leanBank ? 180 + 60 * std::sin(switchPhase) : swingMv(switchPhase);
        e.o2RightMv = swingMv(switchPhase + 1.3);
    }

    // A rich oxygen sensor means a rich mixture: the true ratio swings against its voltage.
    if (e.powerEnrichment)
        e.afr = 12.6;
    else if (e.decelFuelCut)
        e.afr = 19.5;
    else if (!e.closedLoop)
        e.afr = kStoichiometric - 1.6 * coldness + 0.1 * std::sin(kTwoPi * 0.5 * t);
    else if (leanBank)
        e.afr = 15.9 + 0.1 * std::sin(switchPhase);
    else
        e.afr = kStoichiometric - 0.25 * std::tanh(3 * std::sin(switchPhase));

    if (e.closedLoop) {
        // The integrator ramps against the sensor and carries what the block learn has not yet
        // taken over.
        const double unlearnt = error * (1 - learnt);
        e.intLeft = 128 + unlearnt + 5 * std::cos(switchPhase);
        e.intRight = 128 + (error - 1) * (1 - learnt) + 5 * std::cos(switchPhase + 1.3);
        if (leanBank) e.intLeft = std::min(160.0, e.intLeft + 3 * leanS);
    }

    e.sparkDeg = std::clamp(16 + 0.008 * drive.rpmAboveIdle - 0.15 * (e.mapKpa - 35), 10.0, 40.0);
    const double hotFrom = timeOfCoolant(kHotKnockC);
    if (e.powerEnrichment && e.coolantC >= kHotKnockC) e.knockRetardDeg = 2;
    e.knockCounts =
        std::floor(4.0 / 3 *
                   (timeInWindows(t, kFullThrottleFromS, kDrivePeriodS, 3) -
                    timeInWindows(std::min(t, hotFrom), kFullThrottleFromS, kDrivePeriodS, 3)));
    const double fuel = e.intLeft * e.blmLeft / (128.0 * 128.0);
    e.injectorMs = e.decelFuelCut ? 0
                                  : 0.075 * e.mapKpa * (1 + 0.3 * coldness) *
                                        (e.powerEnrichment ? 1.2 : 1.0) * fuel;
    e.iacMinSteps = 20;
    e.iacSteps = static_cast<int>(std::lround(25 + 35 * coldness + (e.parkNeutral ? 0 : 8)));
    e.batteryV = 14.1 - 0.3 * coldness;
    e.egrDutyPct = e.mph >= 30 && e.throttlePct > 5 && e.throttlePct < 50 ? 30 : 0;
    e.purgeDutyPct = e.learnEnabled ? 20 : 0;
    e.fan1 = e.coolantC >= 88;
    return e;
}
