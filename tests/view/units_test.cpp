// SPDX-License-Identifier: MIT
// --units: a definition's values rewritten into the system a user chooses, checked through the
// decoder against conversions worked out by hand.
#include "decode.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct UnitCase {
    const char* name;
    const char* units;
    const char* keys; // the value's reading
    int raw;          // the byte
    UnitSystem system;
    const char* shownUnits;
    double value;
    int decimals;
};

TEST(Units, EachValueIsConvertedByItsUnits) {
    const UnitCase cases[] = {
        // 100 × 0.75 − 40 = 35 °C = 95 °F.
        {"Coolant", "°C", "scale = 0.75\nadd = -40.0", 100, UnitSystem::Us, "°F", 95, 2},
        // 100 kPa of manifold pressure and baro are inches of mercury; an oil pressure is psi.
        {"MAP", "kPa", "", 100, UnitSystem::Us, "inHg", 29.52998751, 3},
        {"Baro", "kPa", "", 100, UnitSystem::Us, "inHg", 29.52998751, 3},
        {"Manifold pressure", "kPa", "", 100, UnitSystem::Us, "inHg", 29.52998751, 3},
        {"Oil pressure", "kPa", "", 100, UnitSystem::Us, "psi", 14.50377377, 3},
        {"Mapped thing", "kPa", "", 100, UnitSystem::Us, "psi", 14.50377377, 3},
        {"Speed", "km/h", "", 100, UnitSystem::Us, "mph", 62.13711922, 2},
        {"MAF", "g/s", "scale = 0.5", 100, UnitSystem::Us, "lb/min", 50 * 60 / 453.59237, 3},
        {"Speed", "mph", "", 50, UnitSystem::Metric, "km/h", 80.4672, 2},
        {"A/C pressure", "psi", "scale = 2", 50, UnitSystem::Metric, "kPa", 689.4757293, 2},
        {"Temp", "°F", "", 212, UnitSystem::Metric, "°C", 100, 2},
        // Already in the system asked for, or units no system has: as they are.
        {"Coolant", "°C", "", 90, UnitSystem::Metric, "°C", 90, 2},
        {"RPM", "rpm", "scale = 25", 40, UnitSystem::Us, "rpm", 1000, 2},
        {"Coolant", "°C", "", 90, UnitSystem::Own, "°C", 90, 2},
        // A curve's points and a quotient take the conversion too.
        {"IAT", "°C", "table = [[0, -40.0], [200, 60.0]]", 100, UnitSystem::Us, "°F", 50, 2},
        {"Speed", "km/h", "divide = 1000", 10, UnitSystem::Us, "mph", 62.13711922, 2},
        // A value with states keeps the numbers its states name.
        {"Gear", "°C", "states = { 3 = \"third\" }", 3, UnitSystem::Us, "°C", 3, 2},
    };
    for (const UnitCase& c : cases) {
        const std::string text = std::string("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 5\n") +
                                 "[[value]]\nname = \"" + c.name + "\"\nbyte = 1\nunits = \"" +
                                 c.units + "\"\n" + c.keys + "\n";
        Definition def;
        std::string error;
        ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
        convertUnits(def, c.system);
        const std::uint8_t frame[5] = {0xF4, 0x57, 1, static_cast<std::uint8_t>(c.raw), 0};
        Decoded out;
        decodeFrame(def, frame, 5, out);
        EXPECT_EQ(def.values[0].units, c.shownUnits) << c.name << " " << c.units;
        EXPECT_NEAR(out.values[0], c.value, 1e-6) << c.name << " " << c.units;
        EXPECT_EQ(def.values[0].decimals, c.decimals) << c.name << " " << c.units;
    }
}

TEST(Units, BandsAreConvertedWithTheirValue) {
    const std::string text = "name = \"t\"\nid = 0xF4\nmode = 1\nlength = 5\n"
                             "[[value]]\nname = \"Coolant\"\nbyte = 1\nunits = \"°C\"\n"
                             "warn_above = 100\ncritical_below = -40\nmargin = 5\n";
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
    convertUnits(def, UnitSystem::Us);
    const Bands& b = def.values[0].bands;
    EXPECT_NEAR(b.warnAbove, 212, 1e-9);
    EXPECT_NEAR(b.criticalBelow, -40, 1e-9);
    EXPECT_NEAR(b.margin, 9, 1e-9); // a width: no offset
    EXPECT_TRUE(std::isnan(b.criticalAbove));
}

TEST(Units, OnlyMetricAndUsAreSystems) {
    UnitSystem system = UnitSystem::Own;
    EXPECT_TRUE(readUnitSystem("us", system));
    EXPECT_EQ(system, UnitSystem::Us);
    EXPECT_TRUE(readUnitSystem("metric", system));
    EXPECT_EQ(system, UnitSystem::Metric);
    for (const char* other : {"", "US", "imperial", "si"})
        EXPECT_FALSE(readUnitSystem(other, system)) << other;
}

} // namespace
