// SPDX-License-Identifier: MIT
// aldlwb --detect against aldlsim's wideband: two seconds at each protocol's rate, so these run
// under the label "long".
#include "../support/sim_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const char* const PROTOCOLS[] = {"innovate", "aem", "plx", "techedge"};

TEST(WidebandDetect, DetectNamesTheProtocolThatAnswers) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        const Finished run = runSim({"--wideband", protocol, "--wb-warm-s", "0", "--", ALDLWB_EXE,
                                     "-p", "{wb}", "--detect"},
                                    60000);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("Found: " + std::string(protocol) + " (-t " +
                                                protocol + " -c \""));
    }
}

TEST(WidebandDetect, DetectSaysSoWhenNothingAnswers) {
    // The simulator's ALDL line: the unit says nothing until asked.
    const Finished run = runSim({"--", ALDLWB_EXE, "-p", "{}", "--detect"}, 60000);
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    EXPECT_THAT(run.out, testing::HasSubstr("Error: no wideband protocol answered on "));
}

} // namespace
