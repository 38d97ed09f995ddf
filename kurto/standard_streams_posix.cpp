// SPDX-License-Identifier: MIT
#include "standard_streams.h"

void openMissingStandardStreams() {}
