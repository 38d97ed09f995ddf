// SPDX-License-Identifier: MIT
// A program started with a standard handle it does not have (none given, or a value the parent
// never handed down) would write its lines to whatever handle later takes that value: the port,
// once it is open. Each missing one is opened on NUL first, for the system, the C runtime's
// descriptor and its stream alike: the runtime gives a stream whose handle was missing at start
// no descriptor at all, so mending the descriptor alone would not reach it.
#include "standard_streams.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

// A handle this process holds. GetFileType fails on a value that names no handle; a console,
// file, pipe or device answers, even when it cannot say which of them it is.
bool isOpen(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    SetLastError(ERROR_SUCCESS);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS;
}

} // namespace

void openMissingStandardStreams() {
    struct Stream {
        DWORD id;
        std::FILE* file;
    };
    const Stream streams[] = {
        {STD_INPUT_HANDLE, stdin}, {STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        const Stream& stream = streams[descriptor];
        if (isOpen(GetStdHandle(stream.id)) && _fileno(stream.file) == descriptor &&
            _get_osfhandle(descriptor) >= 0)
            continue;
        const int null = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0) continue;
        if (null != descriptor) {
            _dup2(null, descriptor);
            _close(null);
        }
        SetStdHandle(stream.id, reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
        // freopen refuses a stream without a descriptor, so it is given its own back directly.
        if (_fileno(stream.file) != descriptor) stream.file->_file = descriptor;
    }
}
