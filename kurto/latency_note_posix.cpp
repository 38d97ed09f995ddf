// SPDX-License-Identifier: MIT
// Linux: an FTDI port's latency timer is /sys/class/tty/<name>/device/latency_timer, beside the
// ftdi_sio driver link. KURTO_SYSFS_ROOT stands in for /sys in the tests.
#include "latency_note.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Above this the bursts cost samples; 1 or 2 ms is what fast loggers use.
constexpr int LATENCY_QUIET_MS = 2;

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The latency timer of the FTDI port sysfs knows as `name`, or -1.
int ftdiLatency(const char* sys, const char* name) {
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/class/tty/%s/device/driver", sys, name) >=
        static_cast<int>(sizeof path))
        return -1;
    char driver[PATH_MAX];
    const ssize_t length = readlink(path, driver, sizeof driver - 1);
    if (length <= 0) return -1;
    driver[length] = '\0';
    if (std::strcmp(baseName(driver), "ftdi_sio") != 0) return -1;
    if (std::snprintf(path, sizeof path, "%s/class/tty/%s/device/latency_timer", sys, name) >=
        static_cast<int>(sizeof path))
        return -1;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -1;
    int ms = -1;
    if (std::fscanf(file, "%d", &ms) != 1) ms = -1;
    std::fclose(file);
    return ms;
}

} // namespace

void showLatencyNote(int portNumber, const char* devicePath) {
    const char* root = std::getenv("KURTO_SYSFS_ROOT");
    const char* sys = root != nullptr && root[0] != '\0' ? root : "/sys";
    char device[PATH_MAX];
    if (devicePath[0] != '\0')
        std::snprintf(device, sizeof device, "%s", devicePath);
    else
        std::snprintf(device, sizeof device, "/dev/ttyS%d", portNumber - 1);
    // The name as given, then as its links resolve (a /dev/serial/by-id name).
    int ms = ftdiLatency(sys, baseName(device));
    char resolved[PATH_MAX];
    if (ms < 0 && realpath(device, resolved) != nullptr) ms = ftdiLatency(sys, baseName(resolved));
    if (ms <= LATENCY_QUIET_MS) return;
    std::printf("Info: %s is an FTDI adapter whose latency timer is %d ms: replies come in bursts "
                "up to %d ms apart, up to %d ms more a sample; `aldlport latency %s 1` lowers "
                "it.\n",
                device, ms, ms, 2 * ms, device);
}
