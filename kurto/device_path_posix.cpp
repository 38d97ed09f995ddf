// SPDX-License-Identifier: MIT
// Serial devices are files under /dev (or symbolic links to them): a "/" makes a path, and a
// bare name is one under /dev (ttyUSB0 is /dev/ttyUSB0).
#include "device_path.h"

#include <cstring>

bool namesDevicePath(const char* argument) {
    return std::strchr(argument, '/') != nullptr;
}

const char* deviceFolder() {
    return "/dev/";
}
