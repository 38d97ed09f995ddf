// SPDX-License-Identifier: MIT
#include "error_record.h"

#include "port.h"
#include "tethra.h"

#include <array>
#include <cstring>
#include <string_view>

int errCode = 0;
char errText[TH_ERR_TEXT_SIZE] = "";

namespace {

// Indexed by code - TH_ERR_NOT_INITIALISED.
constexpr std::array<std::string_view, 10> messages = {
    "Com port is not initialised, call thInit() first.",
    "Can't read from COM port.",
    "Can't write to COM port.",
    "Can't create connection to com port.",
    "Can't setup buffers for com port.",
    "Can't read com port settings.",
    "Can't write com port settings.",
    "Can't build Device Control Block.",
    "Can't read com port timeout settings.",
    "Can't write com port timeout settings.",
};

// Appends to errText what fits, always leaving room for the terminating zero: a long system
// text is cut rather than overrunning the area.
void append(std::size_t& used, std::string_view text) {
    const std::size_t room = sizeof errText - 1 - used;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(errText + used, text.data(), n);
    used += n;
}

} // namespace

void setError(int code) {
    // Fetch the system's text first: composing the message must not disturb the error it reports.
    char systemText[TH_ERR_TEXT_SIZE];
    const bool haveSystemText = platform::lastErrorText(systemText, sizeof systemText);

    errCode = code;
    const unsigned index = static_cast<unsigned>(code - TH_ERR_NOT_INITIALISED);
    std::size_t used = 0;
    append(used, index < messages.size() ? messages[index] : "");
    if (haveSystemText) {
        append(used, "\nWindows error: ");
        append(used, systemText);
    }
    errText[used] = '\0';
}

int thErrCode(void) {
    return errCode;
}

const char* thErrText(void) {
    return errText;
}
