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
};

// The values whose names say `meaning` ("RPM", "Engine speed"; "O2 left", "O2 right"), those
// named exactly so first, then those whose names begin so, each in the definition's order.
std::vector<int> valuesMeaning(const Definition& def, Meaning meaning);

// plot's panels when none are named: the definition's [plot] panels; else the engine speed,
// throttle, manifold pressure (or air flow), coolant and the first oxygen sensor the definition
// has; else its first four values. Columns as columnIndex numbers them.
std::vector<int> defaultPlotPanels(const Definition& def);

// Every value of the definition in the order watch shows them when none are named: speed, load,
// coolant, spark, knock retard, the oxygen sensors, the trims and the idle air valve as the
// definition has them, then the rest in its order.
std::vector<int> defaultWatchValues(const Definition& def);
