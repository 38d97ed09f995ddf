// SPDX-License-Identifier: MIT
// aldlview draft: a first definition from a data stream sheet's text, for the user to finish.
#include "definition.h"
#include "output.h"
#include "sheet_draft.h"
#include "verb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) {
        std::fprintf(stderr, "aldlview: %s: cannot read: %s\n", path.c_str(),
                     errno != 0 ? std::strerror(errno) : "not a file");
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

int runDraft(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (!readVerbArgs(verb, argc, argv, {{"-o", true}, {"--message", true}, {"--force", false}},
                      args))
        return kExitUsage;
    if (args.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (args.positional.size() != 1) return usageError(verb, "give one sheet");
    const std::string& path = args.positional[0];
    int message = -1;
    if (const std::string* text = args.value("--message")) {
        char* end = nullptr;
        const long n = std::strtol(text->c_str(), &end, 0);
        if (text->empty() || *end != '\0' || n < 0 || n > 255)
            return usageError(verb, "--message takes a number 0 to 255, not '" + *text + "'");
        message = static_cast<int>(n);
    }
    const std::string outPath = args.has("-o") ? *args.value("-o") : "";
    if (!outPath.empty() && outPath != "-") {
        std::error_code ec;
        if (std::filesystem::equivalent(outPath, path, ec))
            return usageError(verb, "-o " + outPath + " is the sheet itself");
        // `-o drive.alg` for `-o drive.toml`: a slip that would lose the drive.
        if (looksLikeLog(outPath))
            return usageError(verb, "-o " + outPath + " holds a log: it would be overwritten");
        // A definition there may be one finished by hand: a second draft must not undo that.
        if (std::filesystem::exists(outPath, ec) &&
            !std::filesystem::is_character_file(outPath, ec) &&
            !std::filesystem::is_fifo(outPath, ec) && !args.has("--force")) {
            std::fprintf(stderr,
                         "aldlview: %s is there already: a draft does not replace it (--force "
                         "does); nothing written\n",
                         outPath.c_str());
            return kExitFault;
        }
    }

    std::string sheet;
    if (!readWhole(path, sheet)) return kExitFault;
    std::string toml;
    std::string error;
    DraftReport report;
    const std::string stem = std::filesystem::path(path).stem().string();
    if (!draftFromSheet(sheet, stem, message, toml, report, error)) {
        std::fprintf(stderr, "aldlview: %s: %s\n", path.c_str(), error.c_str());
        return kExitFault;
    }
    const std::string list =
        report.message >= 0 ? "message " + std::to_string(report.message) : "data list";
    if (report.values + report.flags + report.codes + report.texts == 0) {
        std::fprintf(stderr,
                     "aldlview: %s: nothing could be read of %s's %s (%d lines kept); no draft "
                     "written\n",
                     path.c_str(), report.stream.c_str(), list.c_str(), report.unreadLines);
        return kExitFault;
    }
    // The draft is read back as any definition is: what the user gets loads.
    Definition def;
    if (!parseDefinition(toml, outPath.empty() ? "draft" : outPath, def, error)) {
        std::fprintf(stderr,
                     "aldlview: %s: the draft does not load, which is a fault of "
                     "aldlview: %s\n",
                     path.c_str(), error.c_str());
        return kExitFault;
    }

    Output output;
    if (!output.open(outPath)) return kExitFault;
    output.write(toml.data(), toml.size());
    const int status = output.close();
    if (status != kExitOk) return status;
    std::string lists;
    for (int m : report.messages)
        lists += (lists.empty() ? "" : ", ") +
                 (m < 0 ? std::string("one without a number") : std::to_string(m));
    std::fprintf(stderr,
                 "aldlview: %s: %s %s: %d words: %d read as values, %d as flags, %d as "
                 "codes, %d as text, %d not used, %d not read (%d lines left as comments); "
                 "%d values, %d flags, %d codes, %d texts written. The sheet's data lists: "
                 "message %s.\n",
                 path.c_str(), report.stream.c_str(), list.c_str(), report.words, report.valueWords,
                 report.flagWords, report.codeWords, report.textWords, report.unusedWords,
                 report.unreadWords, report.unreadLines, report.values, report.flags, report.codes,
                 report.texts, lists.c_str());
    return kExitOk;
}

} // namespace

extern const Verb draftVerb{
    "draft",
    "SHEET [--message N] [-o FILE [--force]]",
    "Writes a first definition from a data stream sheet's text, to finish by hand.",
    "  SHEET          a data stream sheet as text, in GM's A###.DS layout\n"
    "  --message N    the mode 1 message whose data list to draft (the first one otherwise)\n"
    "  -o FILE        write the definition to FILE (standard output otherwise); a FILE that is\n"
    "                 there already is left as it is (it may have been finished by hand)\n"
    "  --force        replace FILE all the same\n"
    "\n"
    "Reads the stream's name, the reply's id, mode and length and the cars it covers from the\n"
    "sheet's header, and writes a [[value]] for each word whose formula it can read (\"N*25\",\n"
    "\".75N - 40\", \"(N + 28.06)/2.71\", \"2949120/N\", \"N = RPM / 25\"; a word marked MSB and\n"
    "the next marked LSB as one 16-bit value), a [[flag]] for each named bit, a [[code]] for\n"
    "each trouble code bit, and a [[text]] for a range of words. Every line it could not read\n"
    "is kept as a comment with its line number in the sheet. The names are the sheet's; check\n"
    "every name, unit and formula before trusting the values. Standard error says how many\n"
    "words were read.\n",
    runDraft,
};
