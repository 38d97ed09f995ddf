// SPDX-License-Identifier: MIT
// A second process for the tests. "state" prints the error record of a library nobody has
// called; "open DEVICE" tries to open DEVICE. Both print: result, errCode, then errText.
#include "tethra.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    int result = 0;
    if (argc == 2 && std::strcmp(argv[1], "state") == 0)
        result = 0;
    else if (argc == 3 && std::strcmp(argv[1], "open") == 0)
        result = thInitDevice(argv[2], "baud=8192 parity=N data=8 stop=1");
    else
        return 2;
    std::printf("%d %d\n%s", result, errCode, errText);
    return 0;
}
