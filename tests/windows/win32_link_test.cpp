// SPDX-License-Identifier: MIT
// The Win32 backend against ports that are not there: the failure is recorded with the system's
// own text, and the library is left with no port open.
#include "tethra.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void expectMissingPortLeavesLibraryClosed(int result) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errCode, TH_ERR_OPEN);
    const std::string text = errText;
    EXPECT_EQ(text.rfind("Can't create connection to com port.\nWindows error: ", 0), 0u) << text;
    EXPECT_GT(text.size(),
              std::string("Can't create connection to com port.\nWindows error: ").size());
    unsigned char byte = 0;
    EXPECT_EQ(thRead(&byte, 1), -1);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
    EXPECT_EQ(thDone(), -1);
}

TEST(Win32Link, MissingNumberedPortAboveNine) {
    // Above 9 only the device namespace reaches a port; the failure must be the missing device.
    expectMissingPortLeavesLibraryClosed(thInit(199, "baud=8192 parity=N data=8 stop=1"));
}

TEST(Win32Link, MissingPortByNameInEitherForm) {
    expectMissingPortLeavesLibraryClosed(thInitDevice("COM198", "baud=8192"));
    const std::string bare = errText;
    expectMissingPortLeavesLibraryClosed(thInitDevice("\\\\.\\COM198", "baud=8192"));
    EXPECT_EQ(errText, bare);
}

} // namespace
