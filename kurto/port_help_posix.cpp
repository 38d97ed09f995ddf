// SPDX-License-Identifier: MIT
// Linux: why a serial device did not open, found out the way an operator would: does the device
// exist (and which adapters do), may this user open it (the group it belongs to), and does
// another process hold it (its open files under /proc). Only runs after a failed open, so
// nothing here is on the sampling path.
#include "port_help_posix.h"
#include "port_help.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr const char* BY_ID_FOLDER = "/dev/serial/by-id";
constexpr const char* PROC_ROOT = "/proc";

constexpr int ADAPTERS_MAX = 32;
constexpr int HOLDERS_MAX = 8;
constexpr int GROUPS_MAX = 256;

bool isNumber(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// The serial adapters plugged in, by their by-id names (which stay the same whichever USB socket
// the adapter is in, unlike ttyUSB0, ttyUSB1), with the device each stands for.
void listAdapters(std::FILE* out, const char* byIdFolder) {
    char names[ADAPTERS_MAX][NAME_MAX + 1];
    int count = 0;
    if (DIR* dir = opendir(byIdFolder)) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || count == ADAPTERS_MAX) continue;
            std::snprintf(names[count++], sizeof names[0], "%s", entry->d_name);
        }
        closedir(dir);
    }
    if (count == 0) {
        std::fprintf(out, "Hint: No USB serial adapter is plugged in (%s has none).\n", byIdFolder);
        return;
    }
    const char* sorted[ADAPTERS_MAX];
    for (int i = 0; i < count; ++i)
        sorted[i] = names[i];
    std::sort(sorted, sorted + count,
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    std::fprintf(out, "Hint: Serial adapters plugged in (give one with -p):\n");
    for (int i = 0; i < count; ++i) {
        char path[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/%s", byIdFolder, sorted[i]);
        char target[PATH_MAX];
        if (realpath(path, target) == nullptr) {
            const ssize_t length = readlink(path, target, sizeof target - 1);
            target[length > 0 ? length : 0] = '\0';
        }
        std::fprintf(out, "Hint:   %s -> %s\n", path, target);
    }
}

// Whether this process has group `gid` now, as its primary group or a supplementary one.
bool processHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    gid_t groups[GROUPS_MAX];
    const int count = getgroups(GROUPS_MAX, groups);
    return count > 0 && std::find(groups, groups + count, gid) != groups + count;
}

// Whether the group database lists `user` in group `gid`: true after `usermod -aG` even before
// the user logs in again.
bool databaseHasGroup(const passwd* user, gid_t gid) {
    if (user == nullptr) return false;
    gid_t groups[GROUPS_MAX];
    int count = GROUPS_MAX;
    if (getgrouplist(user->pw_name, user->pw_gid, groups, &count) < 0) return false;
    return std::find(groups, groups + count, gid) != groups + count;
}

void explainPermission(std::FILE* out, const char* device, const struct stat& info) {
    char groupName[64];
    if (const group* owner = getgrgid(info.st_gid))
        std::snprintf(groupName, sizeof groupName, "%s", owner->gr_name);
    else
        std::snprintf(groupName, sizeof groupName, "%u", static_cast<unsigned>(info.st_gid));
    const passwd* user = getpwuid(getuid());
    const char* userName = user != nullptr ? user->pw_name : "this user";

    const unsigned mode = static_cast<unsigned>(info.st_mode & 0777);
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || info.st_gid == 0) {
        // No group of users may open it (root's group is no group to join), so joining one
        // would not help.
        char ownerName[64];
        if (const passwd* owner = getpwuid(info.st_uid))
            std::snprintf(ownerName, sizeof ownerName, "%s", owner->pw_name);
        else
            std::snprintf(ownerName, sizeof ownerName, "%u", static_cast<unsigned>(info.st_uid));
        std::fprintf(out, "Hint: %s may be opened only by its owner %s (mode %03o).\n", device,
                     ownerName, mode);
        return;
    }
    if (processHasGroup(info.st_gid)) {
        // In the group, and the group may open it: something else stands in the way (the owner's
        // own bits when this user is the owner, or an access list).
        std::fprintf(out, "Hint: %s is in group %s, yet may not open %s (mode %03o).\n", userName,
                     groupName, device, mode);
        return;
    }
    if (databaseHasGroup(user, info.st_gid)) {
        std::fprintf(out,
                     "Hint: %s is in group %s, which may open %s, but this login began before "
                     "that: log out and in again.\n",
                     userName, groupName, device);
        return;
    }
    std::fprintf(out,
                 "Hint: %s belongs to group %s, and %s is not in it. Join the group with:\n"
                 "Hint:   sudo usermod -aG %s $USER\n"
                 "Hint: then log out and in again.\n",
                 device, groupName, userName, groupName);
}

// Whether process `pid` (a folder under `proc`) has the device `info` describes open.
bool holds(int proc, const char* pid, const struct stat& info) {
    char fdFolder[NAME_MAX + 4];
    std::snprintf(fdFolder, sizeof fdFolder, "%s/fd", pid);
    const int folder = openat(proc, fdFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false; // another user's process, or gone
    DIR* files = fdopendir(folder);
    if (files == nullptr) {
        close(folder);
        return false;
    }
    bool found = false;
    while (const dirent* file = readdir(files)) {
        struct stat opened {};
        if (isNumber(file->d_name) && fstatat(folder, file->d_name, &opened, 0) == 0 &&
            S_ISCHR(opened.st_mode) && opened.st_rdev == info.st_rdev) {
            found = true;
            break;
        }
    }
    closedir(files);
    return found;
}

// The command name of process `pid`, or "?".
void commandOf(int proc, const char* pid, char* name, std::size_t size) {
    std::snprintf(name, size, "?");
    char commPath[NAME_MAX + 6];
    std::snprintf(commPath, sizeof commPath, "%s/comm", pid);
    const int fd = openat(proc, commPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t length = read(fd, name, size - 1);
    close(fd);
    if (length <= 0) return;
    name[length] = '\0';
    name[std::strcspn(name, "\n")] = '\0';
}

// What the device itself says of being held: another user's program that holds it exclusively
// refuses the open, another tethra program holds its lock. Only asked of a port that is open
// elsewhere already, so this open changes nothing on its lines.
struct Hold {
    bool inUse = false;    // held exclusively, or locked, by another program
    bool noPort = false;   // no serial port answers behind the device
    bool lockable = false; // it opened and took the lock: kurto can open it
};

Hold askDevice(const char* device) {
    Hold hold;
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        hold.inUse = errno == EBUSY;
        hold.noPort = errno == EIO || errno == ENXIO || errno == ENODEV;
        return hold;
    }
    hold.lockable = flock(fd, LOCK_EX | LOCK_NB) == 0;
    hold.inUse = !hold.lockable && errno == EWOULDBLOCK;
    close(fd);
    return hold;
}

// Names the processes that have `device` open, from their open files under `procRoot`. Without
// root only this user's processes can be looked into. Returns how many were named.
int listHolders(std::FILE* out, const char* device, const struct stat& info, const char* procRoot,
                bool pseudoTerminal) {
    const int proc = open(procRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    DIR* processes = fdopendir(proc);
    if (processes == nullptr) {
        close(proc);
        return 0;
    }
    const long self = static_cast<long>(getpid());
    int found = 0;
    while (const dirent* process = readdir(processes)) {
        if (!isNumber(process->d_name) || std::strtol(process->d_name, nullptr, 10) == self ||
            !holds(proc, process->d_name, info))
            continue;
        char name[64];
        commandOf(proc, process->d_name, name, sizeof name);
        if (found == 0)
            std::fprintf(out, "Hint: %s is in use by process ", device);
        else
            std::fprintf(out, ", ");
        std::fprintf(out, "%s (%s)", process->d_name, name);
        if (++found == HOLDERS_MAX) break;
    }
    closedir(processes);
    if (found == 1 && pseudoTerminal && askDevice(device).lockable)
        std::fprintf(out, ", the program at its other end; it holds no lock, so kurto can open "
                          "the port\n");
    else if (found > 0)
        std::fprintf(out, ": end %s and try again.\n", found == 1 ? "it" : "them");
    return found;
}

// Whether the kernel's list of terminal drivers (<procRoot>/tty/drivers: name, node, major,
// minor or minor range, type) leaves the character device out: then it is no serial port, whoever
// has it open (/dev/null is open in every shell). Without the list, nothing is concluded.
bool knownNoTerminal(const struct stat& info, const char* procRoot) {
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/tty/drivers", procRoot);
    std::FILE* drivers = std::fopen(path, "r");
    if (drivers == nullptr) return false;
    const unsigned deviceMajor = major(info.st_rdev);
    const unsigned deviceMinor = minor(info.st_rdev);
    bool listed = false;
    char entry[256];
    while (!listed && std::fgets(entry, sizeof entry, drivers) != nullptr) {
        unsigned driverMajor = 0, first = 0, last = 0;
        const int read = std::sscanf(entry, "%*s %*s %u %u-%u", &driverMajor, &first, &last);
        if (read < 2) continue;
        if (read == 2) last = first;
        listed = driverMajor == deviceMajor && deviceMinor >= first && deviceMinor <= last;
    }
    std::fclose(drivers);
    return !listed;
}

} // namespace

void writePortHelp(std::FILE* out, const char* device, const char* byIdFolder, const char* procRoot,
                   bool pseudoTerminal) {
    struct stat info {};
    if (stat(device, &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return;
        std::fprintf(out, "Hint: %s does not exist.\n", device);
        listAdapters(out, byIdFolder);
        return;
    }
    if (access(device, R_OK | W_OK) != 0 && errno == EACCES) {
        explainPermission(out, device, info);
        return;
    }
    if (!S_ISCHR(info.st_mode)) {
        std::fprintf(out, "Hint: %s is no device.\n", device);
        listAdapters(out, byIdFolder);
        return;
    }
    if (knownNoTerminal(info, procRoot)) {
        std::fprintf(out, "Hint: %s is a device, but no serial port.\n", device);
        listAdapters(out, byIdFolder);
        return;
    }
    if (listHolders(out, device, info, procRoot, pseudoTerminal) > 0) return;

    // No holder to be seen: ask the device itself.
    const Hold hold = askDevice(device);
    if (hold.inUse) {
        std::fprintf(out,
                     "Hint: %s is in use by another program, one this user cannot see "
                     "(sudo fuser -v %s names it).\n",
                     device, device);
    } else if (hold.noPort) {
        std::fprintf(out, "Hint: %s exists, but no serial port answers behind it.\n", device);
        listAdapters(out, byIdFolder);
    }
}

void showPortHelp(int portNumber, const char* devicePath) {
    char device[32];
    if (devicePath[0] == '\0') {
        // The name tethra gives a port number: port 1 is the first built-in port (the option
        // scan refuses a number below 1).
        std::snprintf(device, sizeof device, "/dev/ttyS%lld",
                      static_cast<long long>(portNumber) - 1);
        std::printf("Hint: Port %d is %s, built into the computer; name a USB adapter by its path "
                    "instead: -p /dev/ttyUSB0 or -p %s/...\n",
                    portNumber, device, BY_ID_FOLDER);
    }
    writePortHelp(stdout, devicePath[0] != '\0' ? devicePath : device, BY_ID_FOLDER, PROC_ROOT);
}
