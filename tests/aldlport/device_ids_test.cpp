// SPDX-License-Identifier: MIT
// Windows' hardware and instance ids, as its USB, FTDI and board port drivers write them.
#include "device_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeviceIds, TheUsbIdsAndTheReleaseOfAHardwareId) {
    const struct {
        const char* id;
        bool usb;
        unsigned vid, pid, release;
    } cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", true, 0x0403, 0x6001, 0x0600},
        {"FTDIBUS\\COMPORT&VID_0403&PID_6015", true, 0x0403, 0x6015, 0},
        {"usb\\vid_1a86&pid_7523&rev_0264", true, 0x1a86, 0x7523, 0x0264},
        {"USB\\VID_067B&PID_2303&REV_0300", true, 0x067b, 0x2303, 0x0300},
        {"ACPI\\PNP0501", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PortInfo port;
        readHardwareId(c.id, port);
        EXPECT_EQ(port.usb, c.usb) << c.id;
        EXPECT_EQ(port.vid, c.vid) << c.id;
        EXPECT_EQ(port.pid, c.pid) << c.id;
        EXPECT_EQ(port.bcdDevice, c.release) << c.id;
    }
}

TEST(DeviceIds, TheSerialNumberOfAnInstanceIdOrNone) {
    const struct {
        const char* id;
        const char* serial; // nullptr: none
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BI"},
        // No serial number: Windows ties the id to the USB socket.
        {"USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", nullptr},
        {"USB\\VID_1A86&PID_7523\\", nullptr},
        {"FTDIBUS\\VID_0403+PID_6001+A\\0000", nullptr},
        {"ACPI\\PNP0501\\1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        PortInfo port;
        readInstanceId(c.id, port);
        EXPECT_EQ(port.serialKnown, c.serial != nullptr) << c.id;
        if (c.serial != nullptr) {
            EXPECT_EQ(std::string(port.serial), c.serial) << c.id;
        }
    }
}

} // namespace
