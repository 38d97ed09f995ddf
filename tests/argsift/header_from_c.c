// SPDX-License-Identifier: MIT
/* A C program using the scanner: the public header must compile as C, next to <unistd.h>. */
#include <stdio.h>
#include <unistd.h>

#include "argsift.h"

int main(void) {
    char program[] = "header_from_c";
    char cluster[] = "-ab5";
    char* argv[] = {program, cluster, NULL};
    int failures = 0;

    failures += argsift("ab:", 2, argv) != 'a';
    failures += argsift("ab:", 2, argv) != 'b' || optarg == NULL || optarg[0] != '5';
    failures += argsift("ab:", 2, argv) != -1 || optind != 2;
    if (failures != 0) printf("%d unexpected results\n", failures);
    return failures != 0;
}
