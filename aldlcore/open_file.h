// SPDX-License-Identifier: MIT
// Opens a file as std::fopen does, but kept from child processes: gnuplot, which plot starts,
// must not hold the log, the definition or an output open (a log it held would stay open after
// we end; a file it held for writing could be written by it). One backend per platform:
// open_file_posix.cpp (close-on-exec), open_file_win32.cpp (not inherited).
#pragma once

#include <cstdio>

// `mode` as for std::fopen ("rb", "wb"). nullptr with errno set when it cannot be opened.
std::FILE* openFile(const char* path, const char* mode);
