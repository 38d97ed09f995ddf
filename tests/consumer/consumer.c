// SPDX-License-Identifier: MIT
/* A program of someone else's, built against an installed kurto: it finds both libraries through
 * their CMake packages or pkg-config, compiles their headers as C and runs against them. */
#include <stdio.h>

#include <argsift.h>
#include <tethra.h>

int main(int argc, char* argv[]) {
    int failures = 0;
    const char* request = "";
    signed char letter;
    while ((letter = argsift("r:", argc, argv)) != -1)
        if (letter == 'r') request = optarg;

    unsigned char frame[4] = {0xf4, 0x56, 0x01};
    failures += thAddChkSum(frame, 3) != 4 || frame[3] != 0xb5 || thChkSum(frame, 4) != 1;
    failures += thRead(frame, 1) != -1 || thErrCode() != TH_ERR_NOT_INITIALISED;
    printf("request %s, checksum %02x, error %d: %s\n", request, frame[3], errCode, thErrText());
    return failures != 0;
}
