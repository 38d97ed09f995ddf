#include "sampler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TimeoutCase {
    const char* text;
    int interval, multiplier, constant;
};

class KurtoTimeouts : public testing::TestWithParam<TimeoutCase> {};

TEST_P(KurtoTimeouts, FieldsReplaceDefaultsInOrder) {
    std::string text = GetParam().text;
    const Timeouts t = parseTimeouts(text.data());
    EXPECT_EQ(t.interval, GetParam().interval);
    EXPECT_EQ(t.multiplier, GetParam().multiplier);
    EXPECT_EQ(t.constant, GetParam().constant);
}

INSTANTIATE_TEST_SUITE_P(Cases, KurtoTimeouts,
                         testing::Values(TimeoutCase{"", 20, 10, 50}, TimeoutCase{"5", 5, 10, 50},
                                         TimeoutCase{"1,2,3", 1, 2, 3},
                                         // Empty fields are skipped: ",5" sets t1.
                                         TimeoutCase{",5", 5, 10, 50},
                                         TimeoutCase{"1,,2", 1, 2, 50},
                                         TimeoutCase{"x,7y, -3", 0, 7, -3},
                                         TimeoutCase{"1,2,3,4", 1, 2, 3},
                                         TimeoutCase{"4294967297", 1, 10, 50}));

} // namespace
