// SPDX-License-Identifier: MIT
// Ports live in the device namespace ("\\.\COM12"): a backslash makes a device name. A bare
// name (COM12) is taken as it is: tethra opens it through the device namespace, which reaches
// every port number.
#include "device_path.h"

#include <cstring>

bool namesDevicePath(const char* argument) {
    return std::strchr(argument, '\\') != nullptr;
}

const char* deviceFolder() {
    return "";
}
