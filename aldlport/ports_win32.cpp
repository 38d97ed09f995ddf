// SPDX-License-Identifier: MIT
// Windows: the COM ports from the registry's SERIALCOMM map (every port a driver made), and
// what SetupAPI knows of the device behind each (the Ports class): its hardware id, which
// holds the USB ids and the chip's release, its friendly name, maker and driver service, the
// serial number in its instance id, an FTDI driver's LatencyTimer setting, and the Device
// Manager's problem code (10: the device did not start). What Windows does not keep (the USB
// product string, who holds a port) is said as not known.
#include "device_ids.h"
#include "ports.h"
#include "text.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The Ports device class, {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// "COM3" from "COM3", "com3", "3" or "\\.\COM3"; "" when it names no COM port.
void comName(const char* given, char* name, std::size_t size) {
    name[0] = '\0';
    if (std::strncmp(given, "\\\\.\\", 4) == 0) given += 4;
    if (std::isdigit(static_cast<unsigned char>(given[0]))) {
        textf(name, size, "COM%ld", std::strtol(given, nullptr, 10));
        return;
    }
    if (_strnicmp(given, "COM", 3) == 0 && std::isdigit(static_cast<unsigned char>(given[3])))
        textf(name, size, "COM%ld", std::strtol(given + 3, nullptr, 10));
}

bool property(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD which, char* text, DWORD size) {
    text[0] = '\0';
    return SetupDiGetDeviceRegistryPropertyA(set, &info, which, nullptr,
                                             reinterpret_cast<BYTE*>(text), size, nullptr) != 0;
}

// What SetupAPI has of the device whose PortName is `port.name`; false when it has none.
bool fillFromSetupApi(PortInfo& port) {
    HDEVINFO set = SetupDiGetClassDevsA(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char portName[64] = "";
        DWORD size = sizeof portName - 1;
        DWORD type = 0;
        const bool named =
            RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                             &size) == ERROR_SUCCESS;
        DWORD latency = 0;
        DWORD latencySize = sizeof latency;
        const bool hasLatency =
            RegQueryValueExA(key, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&latency),
                             &latencySize) == ERROR_SUCCESS &&
            type == REG_DWORD;
        RegCloseKey(key);
        if (!named || _stricmp(portName, port.name) != 0) continue;
        found = true;
        if (hasLatency) port.latencyMs = static_cast<int>(latency);
        property(set, info, SPDRP_HARDWAREID, port.hardwareId, sizeof port.hardwareId);
        property(set, info, SPDRP_FRIENDLYNAME, port.friendlyName, sizeof port.friendlyName);
        property(set, info, SPDRP_MFG, port.manufacturer, sizeof port.manufacturer);
        property(set, info, SPDRP_SERVICE, port.driver, sizeof port.driver);
        char instance[256] = "";
        SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance, nullptr);
        readInstanceId(instance, port);
        readHardwareId(port.hardwareId, port);
        if (port.usb) {
            port.kind = _stricmp(port.driver, "usbser") == 0 ? PortKind::UsbModem : PortKind::Usb;
        } else if (_stricmp(port.driver, "Serial") == 0) {
            port.kind = PortKind::Uart;
        }
        ULONG status = 0, problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0) == CR_SUCCESS &&
            (status & DN_HAS_PROBLEM) != 0)
            port.problemCode = static_cast<int>(problem);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Returns the error of the open, or 0.
DWORD fillAccess(PortInfo& port) {
    char path[80];
    textf(path, sizeof path, "\\\\.\\%s", port.name);
    HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        textf(port.access, sizeof port.access,
              "this user may open it, and no other program holds it\n");
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        textf(port.access, sizeof port.access,
              "another program holds it (Windows gives a port to one program at a time and "
              "does not say which)\n");
        return error;
    }
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    text[std::strcspn(text, "\r\n")] = '\0';
    textf(port.access, sizeof port.access, "it does not open: %s\n", text);
    return error;
}

void fillUnknown(PortInfo& port, bool inSetupApi) {
    if (!inSetupApi)
        textf(port.unknown, sizeof port.unknown,
              "the device behind it: the system has no device entry for this port (Wine has "
              "none), so its chip and driver cannot be told\n");
    else if (port.usb)
        textf(port.unknown, sizeof port.unknown,
              "the chip's product string, which Windows does not keep (a CP2102 and a CP2102N "
              "look alike here)\n");
}

bool portLess(const PortInfo& a, const PortInfo& b) {
    return std::atol(a.name + 3) < std::atol(b.name + 3);
}

// Returns the error opening it gave, or 0.
DWORD complete(PortInfo& port) {
    textf(port.device, sizeof port.device, "%s", port.name);
    const bool inSetupApi = fillFromSetupApi(port);
    const DWORD error = fillAccess(port);
    fillUnknown(port, inSetupApi);
    return error;
}

} // namespace

int findPorts(PortInfo* ports, int max) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    int count = 0;
    for (DWORD index = 0; count < max; ++index) {
        char device[256];
        DWORD deviceSize = sizeof device;
        char name[64] = "";
        DWORD nameSize = sizeof name - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, index, device, &deviceSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(name), &nameSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        PortInfo& port = ports[count++];
        port = PortInfo{};
        textf(port.name, sizeof port.name, "%s", name);
        // Until SetupAPI says more: a port a driver made, of a kind not known.
        port.kind = PortKind::Other;
        complete(port);
    }
    RegCloseKey(key);
    std::sort(ports, ports + count, portLess);
    return count;
}

int findPseudoTerminals(PortInfo*, int) {
    return 0;
}

bool describePort(const char* device, PortInfo& port) {
    port = PortInfo{};
    textf(port.device, sizeof port.device, "%s", device);
    char name[64];
    comName(device, name, sizeof name);
    if (name[0] == '\0') return false;
    static PortInfo all[PORTS_MAX];
    const int count = findPorts(all, PORTS_MAX);
    for (int i = 0; i < count; ++i) {
        if (_stricmp(all[i].name, name) != 0) continue;
        port = all[i];
        textf(port.device, sizeof port.device, "%s", device);
        return true;
    }
    // Not in the map: a port some drivers make without registering it there.
    textf(port.name, sizeof port.name, "%s", name);
    port.kind = PortKind::Other;
    const DWORD error = complete(port);
    textf(port.device, sizeof port.device, "%s", device);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        port.kind = PortKind::Missing;
        return false;
    }
    return true;
}

int setLatencyTimer(const PortInfo&, int, char* why, int size) {
    textf(why, static_cast<std::size_t>(size),
          "Windows keeps it in the FTDI driver's settings: set it in the Device Manager");
    return -1;
}

const char* latencyLastingAdvice() {
    return "On Windows the FTDI driver keeps the latency timer in its settings, which last: the\n"
           "Device Manager, Ports, the port's Properties, Port Settings, Advanced, Latency\n"
           "Timer (msec); 1 is what fast loggers use.\n";
}
