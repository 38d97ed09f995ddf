// SPDX-License-Identifier: MIT
// Whether a named file is the one standard input or output already is (`csv DEF - -o drive.alg
// < drive.alg` would empty the log it reads). One backend per platform: standard_stream_posix.cpp
// compares device and inode, standard_stream_win32.cpp the volume and file index.
#pragma once

#include <string>

enum class StandardStream { Input, Output };

// True when `path` names a regular file and `stream` is open on that same file.
bool isStandardStream(const std::string& path, StandardStream stream);
