// SPDX-License-Identifier: MIT
#include "standard_streams.h"

// Nothing to open yet on Windows: a missing standard handle is left as it is.
void openMissingStandardStreams() {}
