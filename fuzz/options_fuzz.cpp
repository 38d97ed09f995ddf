// SPDX-License-Identifier: MIT
// kurto's option scan over arbitrary argument vectors (the input's zero-separated texts are the
// arguments). However long or odd the arguments, every text field of the settings stays
// terminated inside its capacity and holds either its default or an argument's text whole: a
// value is taken as given or refused, never cut or run past its field. A scan that lets the run
// go on leaves no number below its lowest, and timeouts of one to three whole numbers.
#include "fuzz_check.h"
#include "scanner_state.h"

#include "device_path.h"
#include "options.h"
#include "settings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `prefix` is what may stand before the argument's text: the device folder of a bare -p name.
template <std::size_t N>
void checkField(const char (&field)[N], const char (&original)[N],
                const std::vector<std::string>& args, const char* property,
                const std::string& prefix = "") {
    require(std::memchr(field, '\0', N) != nullptr, property);
    if (std::strcmp(field, original) == 0) return;
    const std::string value = field;
    const std::string named =
        !prefix.empty() && value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : value;
    for (const std::string& arg : args) // the whole argument, or the rest of its cluster
        if (endsWith(arg, value) || endsWith(arg, named)) return;
    require(false, property);
}

// Empty (no -t), or one to three comma-separated fields of an optional sign and digits.
bool timeoutsWhole(const char* text) {
    if (*text == '\0') return true;
    int fields = 1;
    bool digits = false;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!digits) return false;
            if (*p == '\0') return true;
            if (++fields > 3) return false;
            digits = false;
        } else if ((*p == '+' || *p == '-') && (p == text || p[-1] == ',')) {
            continue;
        } else if (*p >= '0' && *p <= '9') {
            digits = true;
        } else {
            return false;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SamplerSettings defaults = settings;
    ArgumentVector vector("kurto", piecesOf(data, size));
    const std::vector<std::string>& args = vector.args;

    ScanOutcome outcome;
    {
        CapturedStderr messages;
        outcome = scanOptions(vector.argc(), vector.argv.data());
    }
    checkField(settings.comSpec, defaults.comSpec, args, "comSpec is an argument, whole");
    checkField(settings.requestText, defaults.requestText, args,
               "requestText is an argument, whole");
    checkField(settings.devicePath, defaults.devicePath, args,
               "devicePath is an argument, whole, or a bare name in the device folder",
               deviceFolder());
    checkField(settings.logPath, defaults.logPath, args, "logPath is an argument, whole");
    checkField(settings.timeoutText, defaults.timeoutText, args,
               "timeoutText is an argument, whole");
    checkField(settings.silenceText, defaults.silenceText, args,
               "silenceText is an argument, whole");
    checkField(settings.resumeText, defaults.resumeText, args, "resumeText is an argument, whole");
    require(settings.resumeOff == 0 || (settings.resumeOff == 1 && settings.resumeText[0] == '\0'),
            "-u off leaves no resume text");
    require(settings.echoExpected == 0 || settings.echoExpected == 1, "echoExpected is a flag");
    require(settings.exactReplies == 0 || settings.exactReplies == 1, "exactReplies is a flag");
    require(settings.listenMode == 0 || settings.listenMode == 1, "listenMode is a flag");
    if (outcome == ScanOutcome::run) {
        require(settings.sampleCount >= 0, "no run of fewer than 0 samples");
        require(settings.devicePath[0] != '\0' || settings.portNumber >= 1,
                "no run on a port below 1");
        require(timeoutsWhole(settings.timeoutText), "timeouts of one to three whole numbers");
        require(settings.quietMs >= 0 && settings.checkMs >= 0,
                "no quiet time or check window below 0");
        require(settings.silenceTries >= 1, "at least one silence request");
        require(settings.silenceEveryMs >= 0, "no silence period below 0");
    }

    finishScan(vector.argc(), vector.argv.data());
    freshScanner();
    settings = defaults;
    return 0;
}
