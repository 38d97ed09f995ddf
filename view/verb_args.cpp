// SPDX-License-Identifier: MIT
#include "verb.h"

#include "combine.h"
#include "definition.h"
#include "definition_folders.h"
#include "log_reader.h"
#include "open_file.h"
#include "standard_stream.h"
#include "where.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

const std::string* VerbArgs::value(const char* name) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

bool readVerbArgs(const Verb& verb, int argc, char** argv, std::vector<OptionSpec> specs,
                  VerbArgs& out) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-" alone is standard input or output, and a negative number is a value.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (name == s.name) spec = &s;
        if (spec == nullptr) {
            usageError(verb, "unknown option '" + name + "'");
            return false;
        }
        const auto isWord = [&](const std::string& word) {
            if (spec->optionalWords == nullptr || word.empty()) return false;
            const std::string words = std::string(" ") + spec->optionalWords + " ";
            return words.find(" " + word + " ") != std::string::npos;
        };
        if (!spec->takesValue) {
            if (equals != std::string::npos && !isWord(arg.substr(equals + 1))) {
                usageError(verb, spec->optionalWords == nullptr
                                     ? "'" + name + "' takes no value"
                                     : "'" + name + "' is alone or followed by one of: " +
                                           spec->optionalWords);
                return false;
            }
            if (equals != std::string::npos)
                out.options.emplace_back(name, arg.substr(equals + 1));
            else if (!optionsEnded && i + 1 < argc && isWord(argv[i + 1]))
                out.options.emplace_back(name, argv[++i]);
            else
                out.options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            out.options.emplace_back(name, arg.substr(equals + 1));
        } else if (i + 1 < argc) {
            out.options.emplace_back(name, argv[++i]);
        } else {
            usageError(verb, "'" + name + "' needs a value");
            return false;
        }
    }
    return true;
}

int startDefinitionAndLogVerb(const Verb& verb, int argc, char** argv,
                              std::vector<OptionSpec> specs, VerbArgs& out) {
    specs.push_back({"--units", true});
    specs.push_back({"--run", true});
    specs.push_back({"--wideband", true});
    specs.push_back({"--no-wideband", false});
    specs.push_back({"--wb-lag", true});
    specs.push_back({"--wb-window", true});
    if (!readVerbArgs(verb, argc, argv, std::move(specs), out)) return kExitUsage;
    if (out.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (const std::string* units = out.value("--units");
        units && !readUnitSystem(*units, out.units))
        return usageError(verb, "--units is metric or us, not '" + *units + "'");
    if (const std::string* run = out.value("--run")) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(run->c_str(), &end, 10);
        if (run->empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000)
            return usageError(verb,
                              "--run is a run's number, 1 for the log's first, not '" + *run + "'");
        out.run = static_cast<int>(n);
    }
    const auto milliseconds = [&](const char* name, long low, long high, long& ms) {
        const std::string* text = out.value(name);
        if (text == nullptr) return true;
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || errno != 0 || n < low || n > high) return false;
        ms = n;
        return true;
    };
    if (!milliseconds("--wb-lag", -kWbLagMaxMs, kWbLagMaxMs, out.wideband.lagMs))
        return usageError(verb, "--wb-lag wants milliseconds from " + std::to_string(-kWbLagMaxMs) +
                                    " to " + std::to_string(kWbLagMaxMs) + ", not '" +
                                    *out.value("--wb-lag") + "'");
    if (!milliseconds("--wb-window", 1, kWbWindowMaxMs, out.wideband.windowMs))
        return usageError(verb, "--wb-window wants milliseconds from 1 to " +
                                    std::to_string(kWbWindowMaxMs) + ", not '" +
                                    *out.value("--wb-window") + "'");
    if (out.positional.size() != 2) return usageError(verb, "give a definition and a log");
    if (const std::string* path = out.value("--wideband")) {
        if (out.has("--no-wideband"))
            return usageError(verb, "--wideband and --no-wideband ask for opposites");
        if (path->empty()) return usageError(verb, "--wideband wants a .wbl file");
        out.wideband.path = *path;
        return kVerbGoesOn;
    }
    // The logger's habit: aldlwb -f drive beside kurto -f drive writes drive.wbl.
    const std::string& log = out.positional[1];
    if (out.has("--no-wideband") || log == "-") return kVerbGoesOn;
    std::filesystem::path beside(log);
    beside.replace_extension(".wbl");
    std::error_code ignored;
    if (beside.string() != log && std::filesystem::is_regular_file(beside, ignored)) {
        out.wideband.path = beside.string();
        std::fprintf(stderr,
                     "aldlview: %s: the wideband log beside %s, merged (--no-wideband leaves it "
                     "out)\n",
                     out.wideband.path.c_str(), log.c_str());
    }
    return kVerbGoesOn;
}

namespace {

// DEF as several definitions, "a274,a274-msg2" or files, unless a file has that very name.
std::vector<std::string> definitionNames(const std::string& text) {
    std::error_code ignored;
    if (text.find(',') == std::string::npos || std::filesystem::exists(text, ignored))
        return {text};
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
        names.push_back(text.substr(at, comma - at));
    names.push_back(text.substr(at));
    for (std::string& name : names) {
        const std::size_t first = name.find_first_not_of(' ');
        const std::size_t last = name.find_last_not_of(' ');
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    }
    return names;
}

} // namespace

bool loadDefinitionOrSay(const VerbArgs& args, Definition& def) {
    const std::vector<std::string> names = definitionNames(args.positional[0]);
    if (names.size() == 1) {
        if (!loadDefinitionOrSay(args.positional[0], def, &args.positional[1])) return false;
    } else {
        std::vector<Definition> parts(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty()) {
                std::fprintf(stderr, "aldlview: %s: an empty name among the definitions\n",
                             args.positional[0].c_str());
                return false;
            }
            if (!loadDefinitionOrSay(names[i], parts[i], &args.positional[1])) return false;
        }
        std::string error;
        if (!combineDefinitions(parts, def, error)) {
            std::fprintf(stderr, "aldlview: %s: %s\n", args.positional[0].c_str(), error.c_str());
            return false;
        }
        // Their warnings were said as each was read.
        def.warnings.clear();
    }
    convertUnits(def, args.units);
    std::string why;
    if (!args.wideband.path.empty() && !addWidebandValues(def, why)) {
        std::fprintf(stderr, "aldlview: %s\n", why.c_str());
        return false;
    }
    return true;
}

bool findDefinitionOrSay(std::string& name, const std::string* logPath) {
    std::vector<std::string> candidates;
    std::string error;
    if (findDefinition(name, candidates, error)) {
        if (candidates.size() == 1) {
            name = candidates[0];
            return true;
        }
        std::string chosen;
        // Without a log ("-" cannot be read twice either) the names are said to choose from.
        if (chooseByLog(name, candidates, logPath != nullptr ? *logPath : "-", chosen, error)) {
            name = chosen;
            return true;
        }
    }
    std::fprintf(stderr, "aldlview: %s\n", error.c_str());
    return false;
}

bool loadDefinitionOrSay(const std::string& name, Definition& def, const std::string* logPath) {
    std::string path = name;
    if (!findDefinitionOrSay(path, logPath)) return false;
    std::string error;
    if (loadDefinition(path, def, error)) {
        for (const std::string& warning : def.warnings)
            std::fprintf(stderr, "aldlview: %s\n", warning.c_str());
        return true;
    }
    // `aldlview show drive.alg DEF.toml`: the parser's complaint about a log would say nothing.
    if (looksLikeLog(path)) {
        std::fprintf(stderr,
                     "aldlview: %s is a log, not a definition: the definition comes first, then "
                     "the log (aldlview VERB DEF LOG)\n",
                     path.c_str());
        return false;
    }
    std::fprintf(stderr, "aldlview: %s\n", error.c_str());
    return false;
}

int refuseToOverwriteInputs(const Verb& verb, const std::string& what, const std::string& path,
                            const VerbArgs& args) {
    for (const std::string& input : args.positional) {
        std::error_code ignored; // a file that is not there is no file read
        bool same = false;
        if (path == "-" && input == "-")
            continue; // a pipe or terminal each way; a file both ways the shell set up itself
        else if (path == "-")
            same = isStandardStream(input, StandardStream::Output);
        else if (input == "-")
            same = isStandardStream(path, StandardStream::Input);
        else
            same = std::filesystem::equivalent(path, input, ignored);
        if (!same) continue;
        const std::string read = input == "-" ? std::string("standard input") : input;
        return usageError(verb, what + (read == path ? "" : " is " + read) +
                                    ", which this reads: it would be overwritten");
    }
    // A log that comes down a pipe (`cat drive.alg | aldlview csv DEF - -o drive.alg`) cannot be
    // told from its file, nor a copy from the log read; nothing aldlview writes begins with a log
    // line, so a file that does is not written over.
    if (path != "-" && looksLikeLog(path))
        return usageError(verb, what + " holds a log: it would be overwritten");
    return kVerbGoesOn;
}

bool looksLikeLog(const std::string& path) {
    // Only a file: a device such as /dev/zero reads on without end.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return false;
    std::FILE* file = openFile(path.c_str(), "rb");
    if (file == nullptr) return false;
    LogReader reader;
    reader.file = file;
    LogLine line;
    std::string why;
    LogRead read = LogRead::Blank;
    while (read == LogRead::Blank && reader.lineNumber < 10)
        read = readLogLine(reader, line, why);
    std::fclose(file);
    return read == LogRead::Reply;
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ignored;
    if (std::filesystem::equivalent(a, b, ignored)) return true;
    // Files not made yet: the same name by another way of writing it.
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, ignored);
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, ignored);
    return !left.empty() && left == right;
}

std::size_t shownWidth(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text)
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

void printVerbHelp(const Verb& verb) {
    std::printf("usage: aldlview %s %s\n\n%s\n\n%s", verb.name, verb.synopsis, verb.summary,
                verb.help);
    // What every verb of a definition and a log shares.
    if (std::strncmp(verb.synopsis, "DEF LOG.alg", 11) == 0)
        std::printf(
            "\n"
            "DEF is a definition's file, or a file's or stream's name (a274) in the folders\n"
            "aldlview list shows.\n"
            "  --units metric|us   values in these units: degC/degF, kPa/psi (inHg for\n"
            "                      manifold pressure and baro), km/h/mph, g/s/lb/min, the\n"
            "                      CSV's units row too (default: the definition's own)\n"
            "  --run N             only the replies of the log's run N, 1 for its first: a\n"
            "                      run ends where the clock goes back or pauses over 10 s\n"
            "                      (kurto appends each run to the log)\n"
            "  --wideband FILE.wbl  merge aldlwb's log of the wideband sensor: AFR, Lambda and\n"
            "                      WB status become values after the definition's, each reply\n"
            "                      given the reading nearest it in time (default: NAME.wbl beside\n"
            "                      NAME.alg when there is one, said on standard error)\n"
            "  --no-wideband       leave the wideband log beside the log out\n"
            "  --wb-lag MS         the sensor's delay: its readings are moved back by MS before\n"
            "                      they meet the replies (default 0; typically 100 to 300)\n"
            "  --wb-window MS      a reply meets a reading at most MS away (default 250)\n");
}

int usageError(const Verb& verb, const std::string& text) {
    std::fprintf(stderr, "aldlview %s: %s\nusage: aldlview %s %s (see aldlview %s --help)\n",
                 verb.name, text.c_str(), verb.name, verb.synopsis, verb.name);
    return kExitUsage;
}

bool readConditions(const Definition& def, const VerbArgs& args, std::vector<Condition>& out,
                    std::string& why) {
    out.clear();
    for (const auto& [name, value] : args.options) {
        if (name != "--where") continue;
        Condition condition;
        if (!parseCondition(def, value, condition, why)) return false;
        out.push_back(std::move(condition));
    }
    return true;
}
