// SPDX-License-Identifier: MIT
// aldlview list: the definitions aldlview knows, one a line, found by the words of their cars.
#include "definition_folders.h"
#include "verb.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A year ("1991") as a number, or 0 for any other word.
int yearOf(const std::string& word) {
    if (word.size() != 4 || word.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int year = std::atoi(word.c_str());
    return year >= 1900 && year <= 2099 ? year : 0;
}

// Whether a cover's years ("1990-92", "1994-1995", "1993") hold `year`.
bool yearsHold(const std::string& years, int year) {
    int first = 0, last = 0;
    char dash = 0;
    const int read = std::sscanf(years.c_str(), "%d%c%d", &first, &dash, &last);
    if (read < 1 || first < 1900) return false;
    if (read < 3 || dash != '-') return year == first;
    if (last < 100) last += first / 100 * 100 + (last < first % 100 ? 100 : 0);
    return year >= first && year <= last;
}

// Every word is in the line's text, the case of letters aside; a year is also in a span of them.
bool matches(const Definition& def, const std::string& text,
             const std::vector<std::string>& words) {
    const std::string haystack = lower(text);
    for (const std::string& word : words) {
        if (haystack.find(lower(word)) != std::string::npos) continue;
        bool inSpan = false;
        if (const int year = yearOf(word))
            for (const Cover& cover : def.covers)
                inSpan = inSpan || yearsHold(cover.years, year);
        if (!inSpan) return false;
    }
    return true;
}

int runList(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (!readVerbArgs(verb, argc, argv, {}, args)) return kExitUsage;
    if (args.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    const std::vector<DefinitionFolder> folders = definitionFolders();
    if (folders.empty()) {
        std::fprintf(stderr, "aldlview: no folder of definitions is there (see aldlview list "
                             "--help for where they are looked for)\n");
        return kExitFault;
    }
    int status = kExitOk;
    long shown = 0;
    for (const DefinitionFolder& folder : folders) {
        for (const std::string& path : definitionFiles(folder.path)) {
            Definition def;
            std::string error;
            if (!loadDefinition(path, def, error)) {
                std::fprintf(stderr, "aldlview: %s\n", error.c_str());
                status = kExitFault;
                continue;
            }
            const std::string file = std::filesystem::path(path).filename().string();
            const std::string cars = coversText(def);
            const std::string request = def.request.empty() ? "-" : def.request;
            const std::string line =
                file + "\t" + def.name + "\t" + (cars.empty() ? "-" : cars) + "\t" + request;
            if (!matches(def, line + "\t" + def.source, args.positional)) continue;
            std::printf("%s\n", line.c_str());
            ++shown;
        }
    }
    if (shown == 0 && !args.positional.empty()) {
        std::fprintf(stderr, "aldlview: no definition fits those words\n");
        return status != kExitOk ? status : kExitFault;
    }
    return status;
}

} // namespace

extern const Verb listVerb{
    "list",
    "[WORDS...]",
    "The definitions aldlview knows, one a line: file, stream, cars, request.",
    "Each line holds the file's name, the stream's name, the cars it covers (years, cars,\n"
    "engine, transmission, ECU part numbers and PROM ids, as its [[covers]] give them) and the\n"
    "kurto -r request that asks for it, separated by tabs. WORDS keep the lines that hold all\n"
    "of them, the case of letters aside (the source's text counts too); a year also finds the\n"
    "spans of years that hold it: aldlview list camaro 1991, aldlview list 1227730.\n"
    "\n"
    "The folders, in the order a definition's name is looked for by the other verbs:\n"
    "  $ALDLVIEW_DEFINITIONS            a folder of your choice\n"
    "  $XDG_DATA_HOME/kurto/definitions your own (~/.local/share by default)\n"
    "  the shipped ones                 definitions/ beside aldlview (the Windows zip), or\n"
    "                                   ../share/kurto/definitions from it (an install, and a\n"
    "                                   build tree, where it is the source's definitions/)\n"
    "Every verb that takes DEF also takes a file's name without its folder, or a stream's\n"
    "name (the first word of its name, such as a274), found in these folders; of a stream's\n"
    "several files, the one whose replies the log holds most, else the one the others' names\n"
    "begin with (its first message).\n",
    runList,
};
