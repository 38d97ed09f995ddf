// SPDX-License-Identifier: MIT
// What a value stands for, by its name: the engine speed, the throttle, the manifold pressure...
// plot and watch open on the values a tuner reads first, wherever a definition puts them.
#pragma once

#include "definition.h"

#include <vector>

enum class Meaning {
    EngineSpeed,
    Throttle,
    ManifoldPressure,
    AirFlow,
    Coolant,
    OxygenSensor,
    Spark,
    KnockRetard,
    Integrator,
    BlockLearn,
    IdleAir,
    BlockLearnCell,
    IntakeAir,
    Baro,
    Battery,
    VehicleSpeed,
    Gear,
    DesiredIdle,
    RunTime,
};

// What a flag stands for, by its name, for those a program acts on (the simulator sets them from
// its engine).
enum class FlagMeaning {
    ClosedLoop,
    PowerEnrichment,
    FuelCut,
    LearnEnabled,
    ParkNeutral,
    O2Ready,
};

// The values whose names say `meaning` ("RPM", "Engine speed"; "O2 left", "O2 right"), those
// named exactly so first, then those whose names begin so, each in the definition's order.
std::vector<int> valuesMeaning(const Definition& def, Meaning meaning);

// The flags whose names say `meaning`, as valuesMeaning finds values.
std::vector<int> flagsMeaning(const Definition& def, FlagMeaning meaning);

// Whether a trouble code is the one a lean left bank (bank 1) sets: code 44 of the sheets
// numbered so, or one whose text says so ("Left oxygen sensor lean", "Bank 1 oxygen sensor
// lean, in history"); the places of its history count too.
bool isLeanBankCode(const CodeDef& code);

// plot's panels when none are named: the definition's [plot] panels; else the engine speed,
// throttle, manifold pressure (or air flow), coolant and the first oxygen sensor the definition
// has; else its first four values. Columns as columnIndex numbers them.
std::vector<int> defaultPlotPanels(const Definition& def);

// Every value of the definition in the order watch shows them when none are named: speed, load,
// coolant, spark, knock retard, the oxygen sensors, the trims and the idle air valve as the
// definition has them, then the rest in its order.
std::vector<int> defaultWatchValues(const Definition& def);
