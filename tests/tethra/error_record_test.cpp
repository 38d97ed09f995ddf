// SPDX-License-Identifier: MIT
#include "probe_run.h"
#include "tethra.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

const std::string notInitialised = "Com port is not initialised, call thInit() first.";
const std::string cantOpen = "Can't create connection to com port.";

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

TEST(TethraErrorRecord, EmptyBeforeAnyCall) {
    // The library's state lives for the process, so only a fresh process shows it untouched.
    EXPECT_EQ(runProbe({"state"}), "0 0\n");
}

TEST(TethraErrorRecord, PortCallsWithoutAPortFailWithNotInitialised) {
    unsigned char byte = 0;
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"thRead", [&] { return thRead(&byte, 1); }},
        {"thWrite", [&] { return thWrite(&byte, 1); }},
        {"thInQueue", [] { return thInQueue(); }},
        {"thTimeOut", [] { return thTimeOut(20, 10, 50); }},
        {"thBuffers", [] { return thBuffers(1024, 1024); }},
        {"thDone", [] { return thDone(); }},
    };
    for (const auto& [name, call] : calls) {
        errCode = 0;
        errText[0] = '\0';
        EXPECT_EQ(call(), -1) << name;
        EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED) << name;
        EXPECT_TRUE(startsWith(errText, notInitialised)) << name << ": " << errText;
        EXPECT_EQ(thErrCode(), errCode);
        EXPECT_EQ(thErrText(), errText) << "the text area itself, not a copy";
    }
}

TEST(TethraErrorRecord, AMissingDeviceRecordsTheSystemText) {
    ASSERT_EQ(thInit(999, "baud=8192 parity=N data=8 stop=1"), -1);
    EXPECT_EQ(errCode, TH_ERR_OPEN);
    EXPECT_EQ(std::string(errText), cantOpen + "\nWindows error: " + std::strerror(ENOENT));

    ASSERT_EQ(thInitDevice("/dev/tethra-no-such-device", "8192,n,8,1"), -1);
    EXPECT_EQ(errCode, TH_ERR_OPEN);

    // Numbers below 1 name no port, down to the lowest (whose name must not overflow).
    for (const int number : {0, -1, std::numeric_limits<int>::min()}) {
        ASSERT_EQ(thInit(number, "baud=8192"), -1) << number;
        EXPECT_EQ(errCode, TH_ERR_OPEN) << number;
    }

    // A failed open leaves no port behind: the next port call finds none.
    unsigned char byte = 0;
    EXPECT_EQ(thRead(&byte, 1), -1);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
    EXPECT_EQ(thDone(), -1);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
}

TEST(TethraErrorRecord, OnlyTheLastFailureRemainsAndSuccessLeavesIt) {
    ASSERT_EQ(thTimeOut(5, 1, 10), -1);
    ASSERT_EQ(thInit(999, "baud=8192"), -1);
    EXPECT_EQ(errCode, TH_ERR_OPEN);
    EXPECT_TRUE(startsWith(errText, cantOpen)) << errText;
    EXPECT_EQ(std::string(errText).find(notInitialised), std::string::npos) << errText;

    const std::string before = errText;
    unsigned char frame[4] = {0xF4, 0x56, 0x01, 0x00};
    EXPECT_EQ(thAddChkSum(frame, 3), 4);
    EXPECT_EQ(thChkSum(frame, 4), 1);
    EXPECT_EQ(errCode, TH_ERR_OPEN);
    EXPECT_EQ(before, errText);
}
