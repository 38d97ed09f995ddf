// SPDX-License-Identifier: MIT
/* A C program bound to both DLLs through their public headers and import libraries. Data is the
 * part that goes wrong: a variable imported without dllimport links but reads the wrong address,
 * so every exported variable is read here after a call that changes it. */
#include "argsift.h"
#include "tethra.h"

#include <stdio.h>
#include <string.h>

static const char notInitialised[] = "Com port is not initialised, call thInit() first.";
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("wrong: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char program[] = "data_imports";
    char option[] = "-p12";
    char unknown[] = "-z";
    char* argv[] = {program, option, unknown, NULL};
    unsigned char byte = 0;

    check(errCode == 0 && errText[0] == '\0', "errCode and errText before any call");
    check(thRead(&byte, 1) == -1, "thRead without a port fails");
    check(errCode == TH_ERR_NOT_INITIALISED && errCode == thErrCode(), "errCode after thRead");
    check(errText == thErrText(), "errText is the library's own area");
    check(strncmp(errText, notInitialised, sizeof notInitialised - 1) == 0, "errText after thRead");

    check(opterr == 1 && optind == 0 && optarg == NULL, "optarg, opterr, optind before scanning");
    check(argsift("p:", 3, argv) == 'p', "argsift finds -p");
    check(optarg != NULL && strcmp(optarg, "12") == 0 && optind == 1, "optarg and optind after -p");
    /* Written through the import, read by the library: the test fails if the complaint shows. */
    opterr = 0;
    check(argsift("p:", 3, argv) == 'z' && optind == 2, "an unknown letter");
    return failures != 0;
}
