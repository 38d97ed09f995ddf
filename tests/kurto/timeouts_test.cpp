// SPDX-License-Identifier: MIT
#include "sampler.h"

#include "../support/row_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TimeoutCase {
    const char* name;
    const char* text;
    int interval, multiplier, constant;
};

// Keeps GoogleTest from printing the row's bytes in the test list.
void PrintTo(const TimeoutCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoTimeouts : public testing::TestWithParam<TimeoutCase> {};

TEST_P(KurtoTimeouts, FieldsReplaceDefaultsInOrder) {
    std::string text = GetParam().text;
    const Timeouts t = parseTimeouts(text.data());
    EXPECT_EQ(t.interval, GetParam().interval);
    EXPECT_EQ(t.multiplier, GetParam().multiplier);
    EXPECT_EQ(t.constant, GetParam().constant);
}

INSTANTIATE_TEST_SUITE_P(Cases, KurtoTimeouts,
                         testing::Values(TimeoutCase{"NoneGiven", "", 20, 10, 50},
                                         TimeoutCase{"IntervalOnly", "5", 5, 10, 50},
                                         TimeoutCase{"AllThree", "1,2,3", 1, 2, 3},
                                         // Empty fields are skipped: ",5" sets t1.
                                         TimeoutCase{"LeadingEmptyField", ",5", 5, 10, 50},
                                         TimeoutCase{"EmptyMiddleField", "1,,2", 1, 2, 50},
                                         TimeoutCase{"NotDecimal", "x,7y, -3", 0, 7, -3},
                                         TimeoutCase{"FourthFieldIgnored", "1,2,3,4", 1, 2, 3},
                                         TimeoutCase{"PastTheIntRange", "4294967297", 1, 10, 50}),
                         rowName<TimeoutCase>);

} // namespace
