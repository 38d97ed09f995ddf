// SPDX-License-Identifier: MIT
// The techedge wideband parser over any bytes: see wideband_fuzz.h for what holds.
#include "wideband_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzWideband(WbProtocol::techedge, data, size);
}
