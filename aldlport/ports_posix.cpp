// SPDX-License-Identifier: MIT
// Linux: the serial ports from sysfs. /sys/class/tty/<name>/device leads to the port's device;
// for a USB bridge the USB device above it holds the ids, the strings and the serial number,
// and an FTDI port has its latency_timer beside it. KURTO_SYSFS_ROOT and KURTO_DEV_ROOT stand
// in for /sys and /dev, so the tests can lay out the trees of chips they do not have.
#include "ports.h"
#include "text.h"

#include "port_help_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const char* rootOf(const char* variable, const char* standard) {
    const char* root = std::getenv(variable);
    return root != nullptr && root[0] != '\0' ? root : standard;
}
const char* sysRoot() {
    return rootOf("KURTO_SYSFS_ROOT", "/sys");
}
const char* devRoot() {
    return rootOf("KURTO_DEV_ROOT", "/dev");
}

// The first line of a sysfs attribute, without its newline and surrounding blanks.
bool readAttribute(const char* folder, const char* attribute, char* text, std::size_t size) {
    char path[PATH_MAX];
    textf(path, sizeof path, "%s/%s", folder, attribute);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char line[256] = "";
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    const char* start = line + std::strspn(line, " \t");
    textf(text, size, "%s", start);
    return true;
}

bool readHexAttribute(const char* folder, const char* attribute, unsigned& value) {
    char text[32];
    if (!readAttribute(folder, attribute, text, sizeof text)) return false;
    value = static_cast<unsigned>(std::strtoul(text, nullptr, 16));
    return true;
}

bool exists(const char* folder, const char* entry) {
    char path[PATH_MAX];
    textf(path, sizeof path, "%s/%s", folder, entry);
    struct stat info {};
    return lstat(path, &info) == 0;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The name of the driver `folder`'s driver link points at, or "".
void driverOf(const char* folder, char* name, std::size_t size) {
    char link[PATH_MAX];
    textf(link, sizeof link, "%s/driver", folder);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    textf(name, size, "%s", baseName(target));
}

// The stable name udev made for `name` in /dev/serial/by-id, or "".
void byIdOf(const char* name, char* byId, std::size_t size) {
    byId[0] = '\0';
    char folder[PATH_MAX];
    textf(folder, sizeof folder, "%s/serial/by-id", devRoot());
    DIR* dir = opendir(folder);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char link[PATH_MAX];
        textf(link, sizeof link, "%s/%s", folder, entry->d_name);
        char target[PATH_MAX];
        const ssize_t length = readlink(link, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::strcmp(baseName(target), name) == 0) {
            textf(byId, size, "%s", link);
            break;
        }
    }
    closedir(dir);
}

void fillUsb(const char* usbFolder, PortInfo& port) {
    port.usb = true;
    readHexAttribute(usbFolder, "idVendor", port.vid);
    readHexAttribute(usbFolder, "idProduct", port.pid);
    readHexAttribute(usbFolder, "bcdDevice", port.bcdDevice);
    char version[16];
    if (readAttribute(usbFolder, "version", version, sizeof version)) {
        // " 2.00" as the BCD it is on the wire: 0x0200.
        unsigned major = 0, minor = 0;
        if (std::sscanf(version, "%u.%x", &major, &minor) == 2) port.bcdUsb = major << 8 | minor;
    }
    readAttribute(usbFolder, "manufacturer", port.manufacturer, sizeof port.manufacturer);
    readAttribute(usbFolder, "product", port.product, sizeof port.product);
    port.serialKnown = readAttribute(usbFolder, "serial", port.serial, sizeof port.serial) &&
                       port.serial[0] != '\0';
}

// Whether this user may open the port and who holds it, in the words of kurto's hints.
void fillAccess(PortInfo& port) {
    struct stat info {};
    if (stat(port.device, &info) != 0) {
        textf(port.access, sizeof port.access,
              "%s does not exist: udev has made no device for it\n", port.device);
        return;
    }
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (out == nullptr) return;
    char byId[PATH_MAX];
    textf(byId, sizeof byId, "%s/serial/by-id", devRoot());
    writePortHelp(out, port.device, byId, "/proc", port.kind == PortKind::PseudoTerminal);
    std::fclose(out);
    std::size_t used = 0;
    port.access[0] = '\0';
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr) *end = '\0';
        const char* shown = std::strncmp(line, "Hint: ", 6) == 0 ? line + 6 : line;
        used += static_cast<std::size_t>(
            textf(port.access + used, used < sizeof port.access ? sizeof port.access - used : 0,
                  "%s\n", shown));
        if (used >= sizeof port.access) break;
        line = end != nullptr ? end + 1 : nullptr;
    }
    std::free(text);
    if (port.access[0] == '\0')
        textf(port.access, sizeof port.access,
              "this user may open it, and no other program holds it\n");
}

// Fills `port` from /sys/class/tty/<name>; false when sysfs has no device for the name.
bool fillFromSysfs(const char* name, PortInfo& port) {
    char classFolder[PATH_MAX];
    textf(classFolder, sizeof classFolder, "%s/class/tty/%s", sysRoot(), name);
    char link[PATH_MAX];
    textf(link, sizeof link, "%s/device", classFolder);
    char deviceFolder[PATH_MAX];
    if (realpath(link, deviceFolder) == nullptr) return false;

    textf(port.name, sizeof port.name, "%s", name);
    driverOf(deviceFolder, port.driver, sizeof port.driver);
    // The USB device is the port's parent (cdc_acm: the interface's parent) or above.
    char folder[PATH_MAX];
    textf(folder, sizeof folder, "%s", deviceFolder);
    bool usb = false;
    for (int level = 0; level < 4 && !usb; ++level) {
        usb = exists(folder, "idVendor");
        if (usb) break;
        char* slash = std::strrchr(folder, '/');
        if (slash == nullptr || slash == folder) break;
        *slash = '\0';
    }
    if (usb) {
        fillUsb(folder, port);
        port.kind = std::strcmp(port.driver, "cdc_acm") == 0 ? PortKind::UsbModem : PortKind::Usb;
        char latency[16];
        if (readAttribute(deviceFolder, "latency_timer", latency, sizeof latency))
            port.latencyMs = std::atoi(latency);
    } else if (char type[16]; readAttribute(classFolder, "type", type, sizeof type)) {
        // The 8250 driver reserves ttyS names whether or not a UART answers; type 0 is none.
        port.kind = std::atoi(type) == 0 ? PortKind::NoUart : PortKind::Uart;
        char clock[32];
        if (readAttribute(classFolder, "uartclk", clock, sizeof clock))
            port.uartClock = std::atol(clock);
    } else {
        port.kind = PortKind::Other;
    }
    return true;
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool isPseudoTerminal(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

bool portLess(const PortInfo& a, const PortInfo& b) {
    // ttyUSB2 before ttyUSB10.
    const std::size_t prefixA = std::strcspn(a.name, "0123456789");
    const std::size_t prefixB = std::strcspn(b.name, "0123456789");
    const int byPrefix = std::strncmp(a.name, b.name, std::max(prefixA, prefixB));
    if (byPrefix != 0 || prefixA != prefixB)
        return byPrefix < 0 || (byPrefix == 0 && prefixA < prefixB);
    return std::atol(a.name + prefixA) < std::atol(b.name + prefixB);
}

// USB serial chips that no driver took: they have no tty, so the tty scan never meets them.
// FTDI's chips whose product id a driver wrote to 0000 are the ones met in the field.
int findChipsWithoutPort(PortInfo* ports, int count, int max) {
    char folder[PATH_MAX];
    textf(folder, sizeof folder, "%s/bus/usb/devices", sysRoot());
    DIR* dir = opendir(folder);
    if (dir == nullptr) return count;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || count == max) continue;
        char device[PATH_MAX];
        textf(device, sizeof device, "%s/%s", folder, entry->d_name);
        unsigned vid = 0, pid = 0;
        if (!readHexAttribute(device, "idVendor", vid) ||
            !readHexAttribute(device, "idProduct", pid))
            continue;
        if (vid != 0x0403 || pid != 0x0000) continue;
        PortInfo& port = ports[count++];
        port = PortInfo{};
        port.kind = PortKind::UsbNoPort;
        textf(port.name, sizeof port.name, "USB device %s", entry->d_name);
        fillUsb(device, port);
    }
    closedir(dir);
    return count;
}

} // namespace

bool describePort(const char* device, PortInfo& port) {
    port = PortInfo{};
    textf(port.device, sizeof port.device, "%s", device);
    // Follow the links one at a time: the by-id name, then whatever it points to, until a name
    // sysfs knows. (A test's device may itself be a link to a pseudo-terminal.)
    char current[PATH_MAX];
    textf(current, sizeof current, "%s", device);
    for (int step = 0; step < 8; ++step) {
        if (fillFromSysfs(baseName(current), port)) break;
        char target[PATH_MAX];
        const ssize_t length = readlink(current, target, sizeof target - 1);
        if (length <= 0) break;
        target[length] = '\0';
        if (target[0] == '/') {
            textf(current, sizeof current, "%s", target);
        } else {
            char joined[PATH_MAX * 2];
            const char* slash = std::strrchr(current, '/');
            const int folderLength = slash != nullptr ? static_cast<int>(slash - current) : 1;
            textf(joined, sizeof joined, "%.*s/%s", folderLength, slash != nullptr ? current : ".",
                  target);
            textf(current, sizeof current, "%s", joined);
        }
    }
    if (port.kind == PortKind::Missing) {
        struct stat info {};
        if (stat(device, &info) != 0) return false;
        port.kind = isPseudoTerminal(device) ? PortKind::PseudoTerminal : PortKind::Other;
        textf(port.name, sizeof port.name, "%s", baseName(device));
    }
    byIdOf(port.name, port.byId, sizeof port.byId);
    if (port.kind != PortKind::NoUart) fillAccess(port);
    return true;
}

int findPorts(PortInfo* ports, int max) {
    char folder[PATH_MAX];
    textf(folder, sizeof folder, "%s/class/tty", sysRoot());
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || count == max) continue;
            PortInfo& port = ports[count];
            port = PortInfo{};
            // Consoles and virtual terminals have no device; reserved ttyS names no UART.
            if (!fillFromSysfs(entry->d_name, port) || port.kind == PortKind::NoUart) continue;
            textf(port.device, sizeof port.device, "%s/%s", devRoot(), entry->d_name);
            byIdOf(port.name, port.byId, sizeof port.byId);
            fillAccess(port);
            ++count;
        }
        closedir(dir);
    }
    std::sort(ports, ports + count, portLess);
    return findChipsWithoutPort(ports, count, max);
}

int findPseudoTerminals(PortInfo* ports, int max) {
    char folder[PATH_MAX];
    textf(folder, sizeof folder, "%s/pts", devRoot());
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            if (count == max || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            PortInfo& port = ports[count++];
            port = PortInfo{};
            port.kind = PortKind::PseudoTerminal;
            textf(port.name, sizeof port.name, "%s", entry->d_name);
            textf(port.device, sizeof port.device, "%s/%s", folder, entry->d_name);
        }
        closedir(dir);
    }
    std::sort(ports, ports + count, portLess);
    return count;
}

int setLatencyTimer(const PortInfo& port, int ms, char* why, int size) {
    char path[PATH_MAX];
    textf(path, sizeof path, "%s/class/tty/%s/device/latency_timer", sysRoot(), port.name);
    const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    char text[16];
    const int length = textf(text, sizeof text, "%d\n", ms);
    if (fd < 0 || write(fd, text, static_cast<std::size_t>(length)) != length) {
        const int error = errno;
        if (fd >= 0) close(fd);
        textf(why, static_cast<std::size_t>(size), "%s: %s%s", path, std::strerror(error),
              error == EACCES || error == EPERM
                  ? " (only root may set it: run it with sudo, or let the udev rule below "
                    "set it at every plug-in)"
                  : "");
        return -1;
    }
    close(fd);
    return 0;
}

const char* latencyLastingAdvice() {
    return "The setting lasts until the adapter is unplugged. A udev rule sets it at every "
           "plug-in;\nput this line in /etc/udev/rules.d/99-ftdi-latency.rules:\n\n"
           "    ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVERS==\"ftdi_sio\", "
           "ATTR{latency_timer}=\"1\"\n\n"
           "then reload the rules: sudo udevadm control --reload\n";
}
