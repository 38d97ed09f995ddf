// SPDX-License-Identifier: MIT
#include "standard_stream.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace {

bool identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

bool isStandardStream(const std::string& path, StandardStream stream) {
    const auto open = reinterpret_cast<HANDLE>(
        _get_osfhandle(_fileno(stream == StandardStream::Input ? stdin : stdout)));
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!identity(open, opened)) return false;
    // No access asked: the file's identity only, whoever holds it open.
    const HANDLE named =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same =
        identity(named, info) && info.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
        info.nFileIndexHigh == opened.nFileIndexHigh && info.nFileIndexLow == opened.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    return same;
}
