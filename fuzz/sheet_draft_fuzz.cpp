// SPDX-License-Identifier: MIT
// The sheet reader of `aldlview draft` over arbitrary texts. A text it refuses gets a reason; a
// draft it writes loads as a definition (or, when nothing in the text was readable, is refused
// only for having nothing to decode).
#include "fuzz_check.h"

#include "definition.h"
#include "sheet_draft.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int message : {-1, 0}) {
        std::string toml;
        std::string error;
        DraftReport report;
        if (!draftFromSheet(text, "fuzz", message, toml, report, error)) {
            require(!error.empty(), "a refusal says why");
            continue;
        }
        Definition def;
        std::string loadError;
        if (!parseDefinition(toml, "draft.toml", def, loadError))
            require(loadError.find("nothing to decode") != std::string::npos,
                    "a draft loads, unless nothing was read");
    }
    return 0;
}
