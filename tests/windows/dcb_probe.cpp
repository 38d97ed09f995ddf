// SPDX-License-Identifier: MIT
// dcb_probe <file>: each line of the file is a line settings text; prints, one line each, what
// BuildCommDCBA makes of it, starting from the same record every time, or "refused". The
// settings text agreement test compares this with our own reader.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Unlike every default, so a text that resets what it does not name shows it.
DCB startingRecord() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 19200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDsrSensitivity = 1;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    return dcb;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    std::FILE* texts = std::fopen(argv[1], "rb");
    if (texts == nullptr) return 2;
    char line[512];
    while (std::fgets(line, sizeof line, texts) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        DCB dcb = startingRecord();
        if (BuildCommDCBA(line, &dcb) == 0) {
            std::printf("refused\n");
            continue;
        }
        std::printf("baud=%lu parity=%u data=%u stop=%u outx=%u inx=%u octs=%u odsr=%u dtr=%u "
                    "rts=%u idsr=%u\n",
                    static_cast<unsigned long>(dcb.BaudRate), dcb.Parity, dcb.ByteSize,
                    dcb.StopBits, dcb.fOutX, dcb.fInX, dcb.fOutxCtsFlow, dcb.fOutxDsrFlow,
                    dcb.fDtrControl, dcb.fRtsControl, dcb.fDsrSensitivity);
    }
    std::fclose(texts);
    return 0;
}
