// SPDX-License-Identifier: MIT
// The simulated engine: a 5.7 L V8 on a drive that repeats every minute, as a pure function of
// the simulator's clock, so that a test can work out what any reply should hold.
//
// The drive: a cold start at 20 C that warms towards a thermostat-held 90 C; each minute an idle,
// a pull away through the gears, a cruise, a short full-throttle run and a lift-off back to idle.
// Open loop while cold (the oxygen sensor not ready for the first 40 s, closed loop from 50 C,
// about 84 s in), then closed loop with the oxygen sensors swinging around 450 mV, the
// integrators correcting around 128 and the block learn taking the error over from them once
// learning is enabled (70 C). Full throttle and the lift-off run open loop. Every ten minutes,
// from 400 s on, the left bank runs lean for 30 s and code 44 is set for its last 20 s.
//
// Time: the model's seconds for a reply are the simulator's clock when it heard the request, in
// seconds since the simulator started. In a --transcript, "<usec> start" marks the start and
// "<usec> data" is written when a data reply is built: seconds = (data usec - start usec) / 1e6.
#pragma once

constexpr int kLeanCode = 44; // left oxygen sensor lean

struct EngineState {
    double rpm = 0;
    double desiredIdleRpm = 0;
    double coolantC = 0;
    double intakeAirC = 0;
    double mapKpa = 0;
    double baroKpa = 0;
    double mafGs = 0;
    double throttlePct = 0;
    double throttleV = 0;
    double o2LeftMv = 0;
    double o2RightMv = 0;
    double intLeft = 128; // integrators and block learns in counts, 128 = no correction
    double intRight = 128;
    double blmLeft = 128;
    double blmRight = 128;
    int blmCell = 0;
    double sparkDeg = 0;
    double knockRetardDeg = 0;
    double knockCounts = 0;
    double injectorMs = 0;
    double rpmVariationPct = 0;
    double batteryV = 0;
    double mph = 0;
    double egrDutyPct = 0;
    double purgeDutyPct = 0;
    int iacSteps = 0;
    int iacMinSteps = 0;
    int gear = 0; // 1 to 4 in drive, 0 in park or neutral
    bool parkNeutral = false;
    bool o2Ready = false;
    bool closedLoop = false;
    bool learnEnabled = false;
    bool powerEnrichment = false;
    bool decelFuelCut = false;
    bool tccCommanded = false;
    bool fan1 = false;
    bool leanCodeSet = false; // kLeanCode
    double runTimeS = 0;
    // The exhaust's true air-fuel ratio where a wideband sensor sits, in the left bank's pipe
    // (gasoline, 14.7 stoichiometric): rich with the cold start's enrichment, about 14.7 and
    // swinging with the oxygen sensors in closed loop, rich under power enrichment, far lean in
    // a deceleration fuel cut, lean while the left bank runs lean. No unit's data stream
    // carries it; the simulator's --wideband reports it.
    double afr = 14.7;
};

// The engine `seconds` after the simulator started (negative times read as 0).
EngineState engineStateAt(double seconds);
