// SPDX-License-Identifier: MIT
/* Starts a contender and reports what it cost, without the benchmark's own Python in the figures:
 * a child forked from this small program starts from its few pages, not the driver's, so the peak
 * resident size the kernel keeps across exec is the contender's own.
 *
 *   launch RESULT_FILE PROGRAM [ARGS...]
 *
 * RESULT_FILE gets one line: the CLOCK_MONOTONIC microsecond just before the fork, user and
 * system CPU microseconds, peak resident KiB, voluntary and involuntary context switches, and the
 * exit status (128 + signal when killed). */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long microseconds(struct timeval t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: launch RESULT_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long startUs = (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 1;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "%lld %lld %lld %ld %ld %ld %d\n", startUs, microseconds(usage.ru_utime),
            microseconds(usage.ru_stime), usage.ru_maxrss, usage.ru_nvcsw, usage.ru_nivcsw, code);
    fclose(out);
    return code;
}
