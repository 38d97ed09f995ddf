// SPDX-License-Identifier: MIT
// One Info line before the port opens when it is an FTDI adapter whose latency timer holds
// bytes back longer than 2 ms: what that costs a sample, and the aldlport command that lowers
// it. The Linux backend reads sysfs; a system that cannot tell says nothing.
#pragma once

// `devicePath` is the device -p named, or empty when the port was given by number.
void showLatencyNote(int portNumber, const char* devicePath);
