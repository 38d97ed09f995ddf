// SPDX-License-Identifier: MIT
#include "device_ids.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (std::toupper(static_cast<unsigned char>(*text)) !=
            std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// The hex number after `key` ("VID_") in `text`, found in any case; false when there is none.
bool hexAfter(const char* text, const char* key, unsigned& value) {
    const std::size_t length = std::strlen(key);
    for (; *text != '\0'; ++text) {
        if (!startsWithNoCase(text, key)) continue;
        char* end = nullptr;
        value = static_cast<unsigned>(std::strtoul(text + length, &end, 16));
        return end != text + length;
    }
    return false;
}

} // namespace

void readHardwareId(const char* hardwareId, PortInfo& port) {
    port.usb = hexAfter(hardwareId, "VID_", port.vid);
    if (!port.usb) return;
    hexAfter(hardwareId, "PID_", port.pid);
    hexAfter(hardwareId, "REV_", port.bcdDevice);
}

void readInstanceId(const char* instanceId, PortInfo& port) {
    port.serialKnown = false;
    port.serial[0] = '\0';
    const char* last = std::strrchr(instanceId, '\\');
    if (startsWithNoCase(instanceId, "USB\\")) {
        if (last == nullptr || last == instanceId + 3 || last[1] == '\0' ||
            std::strchr(last, '&') != nullptr)
            return;
        std::snprintf(port.serial, sizeof port.serial, "%s", last + 1);
        port.serialKnown = true;
        return;
    }
    if (!startsWithNoCase(instanceId, "FTDIBUS\\") || last == nullptr) return;
    const char* plus = nullptr;
    for (const char* at = instanceId; at < last; ++at)
        if (*at == '+') plus = at;
    // At least one character of serial before the port letter.
    if (plus == nullptr || last - plus < 3) return;
    std::snprintf(port.serial, sizeof port.serial, "%.*s", static_cast<int>(last - plus - 2),
                  plus + 1);
    port.serialKnown = true;
}
