// SPDX-License-Identifier: MIT
// The option scanner over arbitrary option strings and argument vectors. Input: a flag byte (its
// low bit is opterr), then zero-separated texts: the option string, then the arguments.
// Every call is checked against what the scanner promises its caller: the letter's meaning in
// the option string, optarg inside the argument it came from (or the empty text of a reported
// missing argument), one message exactly when one is due, optind moving forward, and an end.
#include "fuzz_check.h"
#include "scanner_state.h"

#include <argsift.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool within(const char* p, const char* text) {
    return p >= text && p <= text + std::strlen(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int reporting = data[0] & 1;
    std::vector<std::string> pieces = piecesOf(data + 1, size - 1);
    const std::string optstring = pieces[0];
    pieces.erase(pieces.begin());
    ArgumentVector vector("fuzz", std::move(pieces));
    const std::vector<std::string>& args = vector.args;
    char** argv = vector.argv.data();
    const int argc = vector.argc();

    CapturedStderr messages;
    opterr = reporting;
    std::size_t bound = args.size() + 2;
    for (const std::string& arg : args)
        bound += arg.size();
    for (std::size_t calls = 0;; ++calls) {
        require(calls <= bound, "the scan ends within a call per character and argument");
        char* const before = optarg;
        const int indexBefore = optind;
        const signed char result = argsift(optstring.c_str(), argc, argv);
        const std::string said = messages.takeNew();
        require(optind >= indexBefore && optind <= indexBefore + 2,
                "a call takes up at most an option's argument and the next argument");
        // An option character of code 255 reads as -1 as well; one that said something or set
        // optarg is that letter, checked as any other below.
        if (result == -1 && optarg == before && said.empty()) {
            if (optind >= argc) break;
            continue; // a further call resumes after a non-option, "--" or a dash
        }
        const char c = static_cast<char>(result); // -1 here is the letter of code 255
        require(c != '-' && c != '\0', "a dash or the end of an argument is never a letter");
        const char* listed = std::strchr(optstring.c_str(), c);
        if (listed == nullptr) {
            require(optarg == before, "an unknown letter leaves optarg alone");
            require(said == (reporting ? "Unknown option '" + std::string(1, c) + "'\n" : ""),
                    "an unknown letter is reported once, while opterr is set");
            continue;
        }
        if (listed[1] != ':') {
            require(optarg == nullptr, "a letter without argument clears optarg");
            require(said.empty(), "a known letter says nothing");
            continue;
        }
        if (optind < argc) {
            require(optarg != nullptr && within(optarg, argv[static_cast<std::size_t>(optind)]),
                    "an option's argument lies inside the argument just taken up");
            require(said.empty(), "a given argument says nothing");
        } else if (reporting) {
            require(optarg != nullptr && optarg[0] == '\0',
                    "a reported missing argument is the empty text");
            require(said == "Argument missing for option '" + std::string(1, c) + "'\n",
                    "a missing argument is reported once");
        } else {
            require(optarg == before && said.empty(),
                    "an unreported missing argument leaves optarg alone");
        }
    }
    freshScanner();
    return 0;
}
