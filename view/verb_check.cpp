// SPDX-License-Identifier: MIT
// aldlview check: reads definitions and says what is wrong with them, without a log.
#include "definition.h"
#include "verb.h"

#include <cstdio>

namespace {

const char* plural(std::size_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

int runCheck(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (!readVerbArgs(verb, argc, argv, {}, args)) return kExitUsage;
    if (args.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (args.positional.empty()) return usageError(verb, "give at least one definition");
    int status = kExitOk;
    for (std::string path : args.positional) {
        Definition def;
        if (!findDefinitionOrSay(path, nullptr) || !loadDefinitionOrSay(path, def)) {
            status = kExitFault;
            continue;
        }
        std::printf("%s: ok: \"%s\", id 0x%02X mode %d, %d bytes: %zu %s, %zu %s, ", path.c_str(),
                    def.name.c_str(), def.id, def.mode, def.length, def.values.size(),
                    plural(def.values.size(), "value", "values"), def.flags.size(),
                    plural(def.flags.size(), "flag", "flags"));
        if (!def.texts.empty())
            std::printf("%zu %s, ", def.texts.size(), plural(def.texts.size(), "text", "texts"));
        std::printf("%zu %s\n", def.codes.size(), plural(def.codes.size(), "code", "codes"));
    }
    return status;
}

} // namespace

extern const Verb checkVerb{
    "check",
    "DEF...",
    "Checks data stream definitions, without a log.",
    "Reads each definition as the other verbs do and says on standard error what is wrong with\n"
    "it, at its file, line and column; a good one gets one line on standard output. The exit\n"
    "status is 1 when any definition is refused. See aldlview(1) for the definition format.\n",
    runCheck,
};
