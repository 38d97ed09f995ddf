// SPDX-License-Identifier: MIT
// Ports live in the device namespace ("\\.\COM12"): a backslash makes a device name.
#include "device_path.h"

#include <cstring>

bool namesDevicePath(const char* argument) {
    return std::strchr(argument, '\\') != nullptr;
}
