// SPDX-License-Identifier: MIT
// kurto's option scan over arbitrary argument vectors (the input's zero-separated texts are the
// arguments). However long or odd the arguments, every text field of the settings stays
// terminated inside its capacity and holds either its default or an argument's text whole: a
// value is taken as given or refused, never cut or run past its field.
#include "fuzz_check.h"
#include "scanner_state.h"

#include "options.h"
#include "settings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

template <std::size_t N>
void checkField(const char (&field)[N], const char (&original)[N],
                const std::vector<std::string>& args, const char* property) {
    require(std::memchr(field, '\0', N) != nullptr, property);
    if (std::strcmp(field, original) == 0) return;
    const std::string value = field;
    for (const std::string& arg : args) // the whole argument, or the rest of its cluster
        if (arg.size() >= value.size() &&
            arg.compare(arg.size() - value.size(), value.size(), value) == 0)
            return;
    require(false, property);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SamplerSettings defaults = settings;
    ArgumentVector vector("kurto", piecesOf(data, size));
    const std::vector<std::string>& args = vector.args;

    {
        CapturedStderr messages;
        scanOptions(vector.argc(), vector.argv.data());
    }
    checkField(settings.comSpec, defaults.comSpec, args, "comSpec is an argument, whole");
    checkField(settings.requestText, defaults.requestText, args,
               "requestText is an argument, whole");
    checkField(settings.devicePath, defaults.devicePath, args, "devicePath is an argument, whole");
    checkField(settings.logPath, defaults.logPath, args, "logPath is an argument, whole");
    checkField(settings.timeoutText, defaults.timeoutText, args,
               "timeoutText is an argument, whole");
    require(settings.echoExpected == 0 || settings.echoExpected == 1, "echoExpected is a flag");
    require(settings.exactReplies == 0 || settings.exactReplies == 1, "exactReplies is a flag");
    require(settings.listenMode == 0 || settings.listenMode == 1, "listenMode is a flag");

    finishScan(vector.argc(), vector.argv.data());
    freshScanner();
    settings = defaults;
    return 0;
}
