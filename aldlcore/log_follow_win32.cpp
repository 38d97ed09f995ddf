// SPDX-License-Identifier: MIT
#include "followed_file.h"

#include <windows.h>

namespace {

// Every sharing mode: kurto keeps writing the log, and may rename it away or remove it while it
// is open here (FILE_SHARE_DELETE), as it may on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE asHandle(FollowedHandle file) {
    return reinterpret_cast<HANDLE>(file);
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
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNotFollowed;
    return reinterpret_cast<FollowedHandle>(handle);
}

void closeFollowed(FollowedHandle file) {
    if (file != kNotFollowed) CloseHandle(asHandle(file));
}

bool followedState(FollowedHandle file, FileIdentity& identity, long long& size) {
    return identityOf(asHandle(file), identity, &size);
}

bool identityByName(const std::string& path, FileIdentity& identity) {
    // No access asked: only the file's information is read, whoever holds it open.
    HANDLE handle = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOf(handle, identity, nullptr);
    CloseHandle(handle);
    return known;
}

long long readFollowed(FollowedHandle file, char* out, std::size_t size, long long offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(asHandle(file), out, want, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}
