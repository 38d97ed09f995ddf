// SPDX-License-Identifier: MIT
// Serial devices are files under /dev (or symbolic links to them): a "/" makes a path.
#include "device_path.h"

#include <cstring>

bool namesDevicePath(const char* argument) {
    return std::strchr(argument, '/') != nullptr;
}
