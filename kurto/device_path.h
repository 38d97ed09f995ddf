// SPDX-License-Identifier: MIT
// How a -p argument names a serial device: by its path, or by a bare name the platform's own
// folder of devices completes. The rule follows the platform's own path syntax.
#pragma once

// Whether the argument is a path to the device itself, rather than a port number or a bare name.
bool namesDevicePath(const char* argument);

// What goes before a bare device name to make its path ("" where the name itself is enough).
const char* deviceFolder();
