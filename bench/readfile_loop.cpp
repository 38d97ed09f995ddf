// SPDX-License-Identifier: MIT
// The bare Win32 way to read ALDL replies: the port's own COMMTIMEOUTS and blocking ReadFile
// and WriteFile, nothing else. Under Wine it shows what the emulated original platform makes of
// the same timeout rules kurto follows.
//
//   readfile_loop PORT SAMPLES T1 [exact]      (PORT as COM5)
//
// Every sample writes F4 56 01 B5, reads the 4 echo bytes, then the reply: by default one read
// of up to 80 bytes that the timeouts end; with "exact" the 3 header bytes, then as many as the
// length byte announces. Each reply is printed as kurto prints it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned char REQUEST[] = {0xF4, 0x56, 0x01, 0xB5};
constexpr DWORD FRAME_MAX = 80;
constexpr DWORD T2 = 10;
constexpr DWORD T3 = 50;

void printFrame(const char* label, int sample, const unsigned char* bytes, DWORD count) {
    std::printf("%s %4d: ", label, sample);
    for (DWORD i = 0; i < count; ++i)
        std::printf(i == 0 ? "%02x" : ",%02x", bytes[i]);
    std::printf("\n");
}

DWORD readBytes(HANDLE port, unsigned char* buffer, DWORD count) {
    DWORD got = 0;
    if (!ReadFile(port, buffer, count, &got, nullptr)) return 0;
    return got;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: readfile_loop PORT SAMPLES T1 [exact]\n");
        return 2;
    }
    const int samples = std::atoi(argv[2]);
    const DWORD t1 = static_cast<DWORD>(std::atoi(argv[3]));
    const bool exact = argc > 4;
    char device[64];
    std::snprintf(device, sizeof device, "\\\\.\\%s", argv[1]);
    HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", device, GetLastError());
        return 1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 8192;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A pseudo-terminal behind Wine refuses some of this; the timeouts are what count here.
    SetCommState(port, &dcb);
    COMMTIMEOUTS timeouts{t1, T2, T3, 10, 100};
    if (!SetCommTimeouts(port, &timeouts)) {
        std::fprintf(stderr, "SetCommTimeouts: error %lu\n", GetLastError());
        return 1;
    }
    unsigned char reply[256];
    for (int sample = 0; sample < samples; ++sample) {
        DWORD sent = 0;
        if (!WriteFile(port, REQUEST, sizeof REQUEST, &sent, nullptr) || sent != sizeof REQUEST)
            return 1;
        printFrame("Echo   ", sample, reply, readBytes(port, reply, sizeof REQUEST));
        DWORD length = 0;
        if (exact) {
            length = readBytes(port, reply, 3);
            if (length == 3) length += readBytes(port, reply + 3, (reply[1] - 0x55) & 0xFF);
        } else {
            length = readBytes(port, reply, FRAME_MAX);
        }
        if (length > 0) printFrame("Reply  ", sample, reply, length);
    }
    CloseHandle(port);
    return 0;
}
