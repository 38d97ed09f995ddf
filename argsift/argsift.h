// SPDX-License-Identifier: MIT
/* argsift: a small command-line option scanner in the manner of POSIX getopt.
 *
 * How it differs from getopt
 * - The option string comes first: argsift(optstring, argc, argv).
 * - optind starts at 0 and is raised before each argument is taken up, so it indexes the argument
 *   most recently taken up (getopt's indexes the next one). It keeps counting past the end: each
 *   call that needs an argument when none is left raises it once more.
 * - Problems are no separate result: an unknown letter and a missing argument are reported on
 *   standard error (while opterr is non-zero) and the letter itself is returned; there is no
 *   optopt.
 * - The result is a signed char; -1 ends the options. An option character of code 255 therefore
 *   also reads as -1.
 * - Scanning stops at the first argument not beginning with "-" (including the empty argument and
 *   a lone "-"), at "--", and at a dash met inside a cluster ("-a-b" gives a, then -1). Arguments
 *   are never reordered.
 * - An option that takes an argument takes the rest of its cluster ("-p2") or else the next
 *   argument, whatever it looks like ("-b -a" gives b with optarg "-a").
 * - The state is process-wide and never reset: one scan per process. Not thread-safe.
 *
 * The declarations of optarg, optind and opterr match those of <unistd.h>, so a program may
 * include both; linked with this library, the program sees this library's variables.
 */
#ifndef ARGSIFT_ARGSIFT_H
#define ARGSIFT_ARGSIFT_H

#include "argsift_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scans the next option of argv, from argv[1] on (optind starts at 0). optstring lists the
 * accepted letters, each followed by ':' when the option takes an argument; pass the same
 * optstring, argc and argv on every call. Returns the letter found, known or not, or -1 at the
 * end of the options. Messages, while opterr is non-zero, each followed by a newline:
 *   "Unknown option '%c'"              the letter is not in optstring (optarg is left alone);
 *   "Argument missing for option '%c'" the letter takes an argument and none is left (optarg
 *                                      then points at an empty text; with opterr 0 it is left
 *                                      alone and nothing is printed).
 * The pointers the scanner keeps and hands out point into argv, which must outlive the scan. */
ARGSIFT_EXPORT signed char argsift(const char* optstring, int argc, char* const argv[]);

/* The argument of the option just returned; NULL when that option takes none. Left as it was by
 * an unknown letter, by an unreported missing argument and by every -1 result. */
ARGSIFT_EXPORT extern char* optarg;

/* Non-zero (the default, 1) prints the messages above; set it to 0 before scanning to silence
 * them. */
ARGSIFT_EXPORT extern int opterr;

/* Index in argv of the argument most recently taken up; 0 before the first. A value stored here
 * is used the next time an argument is taken up: the next one taken is the one after it. */
ARGSIFT_EXPORT extern int optind;

#ifdef __cplusplus
}
#endif

#endif
