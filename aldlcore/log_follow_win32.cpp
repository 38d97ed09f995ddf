// SPDX-License-Identifier: MIT
#include "followed_file.h"

#include <windows.h>

#include <string>

// The log is opened for each look and closed again, never held: Windows refuses to replace or
// remove a file another program holds open (Wine always, Windows before its POSIX rename
// semantics even with FILE_SHARE_DELETE), and kurto starting a new run must not fail because a
// dashboard is reading the old one. What was written to a log in the instant before it was
// replaced is then not read; the follower starts the new log from its start as on POSIX.

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Followed {
    std::string path;
};

Followed* asFollowed(FollowedHandle file) {
    return reinterpret_cast<Followed*>(file);
}

HANDLE openShared(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool identityOf(HANDLE handle, FileIdentity& identity, long long* size) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity = {info.dwVolumeSerialNumber,
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (size != nullptr)
        *size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
    return true;
}

} // namespace

FollowedHandle openFollowed(const std::string& path) {
    HANDLE handle = openShared(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return kNotFollowed;
    CloseHandle(handle);
    return reinterpret_cast<FollowedHandle>(new Followed{path});
}

void closeFollowed(FollowedHandle file) {
    if (file != kNotFollowed) delete asFollowed(file);
}

bool followedState(FollowedHandle file, FileIdentity& identity, long long& size) {
    HANDLE handle = openShared(asFollowed(file)->path, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOf(handle, identity, &size);
    CloseHandle(handle);
    return known;
}

bool identityByName(const std::string& path, FileIdentity& identity) {
    // No access asked: only the file's information is read, whoever holds it open.
    HANDLE handle = openShared(path, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOf(handle, identity, nullptr);
    CloseHandle(handle);
    return known;
}

long long readFollowed(FollowedHandle file, char* out, std::size_t size, long long offset) {
    HANDLE handle = openShared(asFollowed(file)->path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    const bool read = ReadFile(handle, out, want, &got, &at) != 0;
    const DWORD why = read ? 0 : GetLastError();
    CloseHandle(handle);
    if (!read) return why == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}
