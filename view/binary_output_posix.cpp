// SPDX-License-Identifier: MIT
#include "output.h"

// POSIX streams never translate line ends.
void useBinaryOutput(std::FILE*) {}
