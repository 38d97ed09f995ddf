// SPDX-License-Identifier: MIT
// What the operator can do next when the port did not open: lines of their own, each beginning
// "Hint: ", after the "Error %d: %s" line. Each OS backend knows its own causes (a missing device,
// a group the user is not in, a port another program holds); one that knows none adds nothing.
#pragma once

// `devicePath` is the device -p named, or empty when the port was given by number.
void showPortHelp(int portNumber, const char* devicePath);
