// SPDX-License-Identifier: MIT
// One verb of aldlview (`aldlview csv DEF LOG`): what the usage page says of it and its entry.
// Each verb is all in its own file, verb_<name>.cpp, which defines `const Verb <name>Verb`; the
// table in main.cpp lists it with one line.
#pragma once

#include "units.h"
#include "verb_driver.h"
#include "wideband_merge.h"

#include <initializer_list>
#include <string>
#include <vector>

// The command line of a verb: positional arguments and options, `--name VALUE`, `--name=VALUE`
// or `-o VALUE`.
struct OptionSpec {
    const char* name; // "--format", "-o"
    bool takesValue;
    // Without a value of its own: the words (space-separated) the next argument may be, taken as
    // its value when it is one of them ("--correction afr"); "--name=WORD" as well.
    const char* optionalWords = nullptr;
};

struct VerbArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options; // in order; the last one counts
    bool help = false;
    UnitSystem units = UnitSystem::Own; // --units of the verbs that read a definition and a log
    int run = 0;                        // their --run N: only the log's run N (0: every run)
    // The wideband log merged into the replies (--wideband, or NAME.wbl found beside NAME.alg),
    // with --wb-lag and --wb-window; its path empty when there is none.
    WidebandSettings wideband;

    const std::string* value(const char* name) const;
    bool has(const char* name) const { return value(name) != nullptr; }
};

// Reads a verb's arguments. An unknown option or one missing its value is said on standard error
// with a pointer to --help, and false returned.
bool readVerbArgs(const Verb& verb, int argc, char** argv, std::vector<OptionSpec> specs,
                  VerbArgs& out);

// The start every verb that reads a definition and a log shares: reads its arguments, answers
// --help, and wants the two positional arguments. kVerbGoesOn to go on; otherwise the exit status
// to end with, everything said.
constexpr int kVerbGoesOn = -1;
// These verbs all show values, so all take --units metric|us as well (VerbArgs::units); all
// read a log that may hold several runs, so all take --run N (VerbArgs::run); and the
// wideband's options: --wideband FILE.wbl, --no-wideband, --wb-lag MS, --wb-window MS. Without
// --wideband the wideband log beside the log (drive.wbl for drive.alg) is merged when there is
// one, and standard error says so.
int startDefinitionAndLogVerb(const Verb& verb, int argc, char** argv,
                              std::vector<OptionSpec> specs, VerbArgs& out);

// Reads every --where of a verb's arguments, in order; false with `why` on the first bad one.
struct Condition;
struct Definition;
bool readConditions(const Definition& def, const VerbArgs& args, std::vector<Condition>& out,
                    std::string& why);

// --replay takes its speed when a number follows it, and is 1 without one: the words of the
// command line with "--replay SPEED" or a lone "--replay" made "--replay=SPEED" / "--replay=1".
std::vector<std::string> withReplaySpeed(int argc, char** argv);
// Whether `text` is a number, and which.
bool isReplaySpeed(const char* text, double& speed);

// A log a live view follows: one kurto has yet to write is waited for, so only its folder must
// be there; one that can never come is said now, with the status of a log that cannot be read.
// `mustExist` (a replay) wants the log itself. False with it said on standard error.
bool followedLogOrSay(const std::string& path, bool mustExist);

// The values a live view (watch, serve) shows, in order, as indexes into the definition's
// values: `list` (--values, comma-separated), else the definition's [watch] values, else what a
// tuner reads first (defaultWatchValues); with `theRestAfter` the definition's other values follow
// its [watch] list (watch fills a tall terminal with them; the dashboard shows the list alone).
// Flags have places of their own and are no values here. False with `why` for a name that is no
// value.
bool chooseShownValues(const Definition& def, const std::string* list, std::vector<int>& out,
                       std::string& why, bool theRestAfter);

// Makes `name` the path of the definition it means: a file as it stands, or a definition found
// by its file or stream name in the folders of definitions (definition_folders.h); of several
// of one stream name the one whose replies `logPath` holds most. False with why said.
bool findDefinitionOrSay(std::string& name, const std::string* logPath);

// Reads the definition `name` means (findDefinitionOrSay); false with why it is refused said on
// standard error; its warnings said there too.
struct Definition;
bool loadDefinitionOrSay(const std::string& name, Definition& def,
                         const std::string* logPath = nullptr);
// The same for a verb of a definition and a log (startDefinitionAndLogVerb): the definition its
// first argument names, chosen by the log where need be, in the units --units asks for, with the
// wideband's values after its own when a wideband log is merged (ReplyScan::useWideband).
bool loadDefinitionOrSay(const VerbArgs& args, Definition& def);

// kVerbGoesOn, or kExitUsage with it said, when `path`, which the verb writes, is the definition
// or the log it reads (args.positional): writing would destroy them unread. `what` says where the
// path comes from ("-o drive.csv"). "-" as `path` is standard output, as a log standard input;
// either is compared with the named files by what it is open on. A named file that holds a log
// (a copy, or the log a pipe brings) is refused too.
int refuseToOverwriteInputs(const Verb& verb, const std::string& what, const std::string& path,
                            const VerbArgs& args);

// Whether the file at `path` begins with a log line (blank lines before it aside).
bool looksLikeLog(const std::string& path);

// Whether two names are one file, made or still to be made.
bool samePath(const std::string& a, const std::string& b);

// The columns UTF-8 text takes on a terminal, one per character, for lining up tables whose
// names and units go beyond ASCII ("°C").
std::size_t shownWidth(const std::string& text);

// `aldlview NAME --help` on standard output.
void printVerbHelp(const Verb& verb);

// Says `text` about the command line on standard error, with the verb's usage line; kExitUsage.
int usageError(const Verb& verb, const std::string& text);
