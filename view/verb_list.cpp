// SPDX-License-Identifier: MIT
// aldlview list: the definitions aldlview knows, one a line, found by the words of their cars.
#include "definition_folders.h"
#include "verb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The words of a text in lower case, split at every character that is no letter or digit:
// "C/K pickups" is "c", "k", "pickups"; "5.7L" is "5", "7l".
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum) {
            word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// A year ("1991") as a number, or 0 for any other word.
int yearOf(const std::string& word) {
    if (word.size() != 4 || word.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int year = std::atoi(word.c_str());
    return year >= 1900 && year <= 2099 ? year : 0;
}

// A cover's years ("1990-92", "1994-1995", "1993") as the first and last; false without.
bool yearSpan(const std::string& years, int& first, int& last) {
    char dash = 0;
    const int read = std::sscanf(years.c_str(), "%d%c%d", &first, &dash, &last);
    if (read < 1 || first < 1900) return false;
    if (read < 3 || dash != '-') last = first;
    if (last < 100) last += first / 100 * 100 + (last < first % 100 ? 100 : 0);
    return true;
}

// How many years `year` lies outside the definition's covers: 0 inside a span, -1 when no
// cover gives years.
int yearsAway(const Definition& def, int year) {
    int best = -1;
    for (const Cover& cover : def.covers) {
        int first = 0, last = 0;
        if (!yearSpan(cover.years, first, last)) continue;
        const int away = year < first ? first - year : year > last ? year - last : 0;
        if (best < 0 || away < best) best = away;
    }
    return best;
}

bool allLetters(const std::string& word) {
    for (const char c : word)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// One definition as list shows it, with the words it is found by: its line's, its source's and
// those of its covers' other names.
struct Entry {
    std::string file;
    std::string line;
    Definition def;
    std::vector<std::string> words;
};

// Whether a word of the query is one of the entry's words; one of four letters or more may be
// the start of one ("corv"). A year is matched by the spans of years instead.
bool holdsWord(const Entry& entry, const std::string& word) {
    const bool prefix = word.size() >= 4 && allLetters(word);
    for (const std::string& own : entry.words)
        if (own == word || (prefix && own.compare(0, word.size(), word) == 0)) return true;
    return false;
}

bool matches(const Entry& entry, const std::vector<std::string>& query) {
    for (const std::string& word : query) {
        if (const int year = yearOf(word); year != 0 && yearsAway(entry.def, year) == 0) continue;
        if (!holdsWord(entry, word)) return false;
    }
    return true;
}

// When nothing fits: the entries nearest the query, those that hold the most of its words and,
// of them, cover the years nearest its year; one file a stream (its shortest name, the stream's
// first message), at most three streams.
std::vector<const Entry*> nearest(const std::vector<Entry>& entries,
                                  const std::vector<std::string>& query) {
    int year = 0;
    std::vector<std::string> words;
    for (const std::string& word : query)
        if (yearOf(word) != 0 && year == 0)
            year = yearOf(word);
        else
            words.push_back(word);
    struct Scored {
        const Entry* entry;
        long held;
        int away;
    };
    std::vector<Scored> scored;
    long most = 0;
    for (const Entry& entry : entries) {
        long held = 0;
        for (const std::string& word : words)
            held += holdsWord(entry, word);
        const int away = year != 0 ? yearsAway(entry.def, year) : 0;
        if (year != 0 && away < 0) continue; // no years to be near
        scored.push_back({&entry, held, away});
        most = std::max(most, held);
    }
    // Words none holds name no car known: nothing is near.
    if (!words.empty() && most == 0) return {};
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.held != b.held ? a.held > b.held : a.away < b.away;
    });
    std::vector<const Entry*> out;
    for (const Scored& s : scored) {
        if (s.held < most) break;
        const std::string stream = streamName(s.entry->def);
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const Entry* e) { return streamName(e->def) == stream; });
        if (same == out.end()) {
            if (out.size() == 3) continue;
            out.push_back(s.entry);
        } else if (s.entry->file.size() < (*same)->file.size() &&
                   s.away <= yearsAway((*same)->def, year)) {
            *same = s.entry;
        }
    }
    return out;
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
    // "trans am" as one argument or two: the words count, not how they were quoted.
    std::vector<std::string> query;
    std::string asked;
    for (const std::string& arg : args.positional) {
        for (std::string& word : wordsOf(arg))
            query.push_back(std::move(word));
        asked += (asked.empty() ? "" : " ") + arg;
    }
    int status = kExitOk;
    std::vector<Entry> entries;
    for (const DefinitionFolder& folder : folders) {
        for (const std::string& path : definitionFiles(folder.path)) {
            Entry entry;
            std::string error;
            if (!loadDefinition(path, entry.def, error)) {
                std::fprintf(stderr, "aldlview: %s\n", error.c_str());
                status = kExitFault;
                continue;
            }
            const Definition& def = entry.def;
            entry.file = std::filesystem::path(path).filename().string();
            const std::string cars = coversText(def);
            const std::string request = def.request.empty() ? "-" : def.request;
            entry.line =
                entry.file + "\t" + def.name + "\t" + (cars.empty() ? "-" : cars) + "\t" + request;
            std::string text = entry.line + " " + def.source;
            for (const Cover& cover : def.covers)
                for (const std::string& name : cover.names)
                    text += " " + name;
            entry.words = wordsOf(text);
            entries.push_back(std::move(entry));
        }
    }
    long shown = 0;
    for (const Entry& entry : entries) {
        if (!matches(entry, query)) continue;
        std::printf("%s\n", entry.line.c_str());
        ++shown;
    }
    if (shown > 0 || query.empty()) return status;

    std::fprintf(stderr, "aldlview: no definition fits all of \"%s\"\n", asked.c_str());
    for (const Entry* entry : nearest(entries, query))
        std::fprintf(stderr, "aldlview: nearest: %s (%s)\n", entry->file.c_str(),
                     entry->def.name.c_str());
    std::fprintf(stderr, "aldlview: for a car none covers, aldlview draft SHEET -o FILE drafts a "
                         "definition from its data stream sheet (aldlview draft --help)\n");
    return status != kExitOk ? status : kExitFault;
}

} // namespace

extern const Verb listVerb{
    "list",
    "[WORDS...]",
    "The definitions aldlview knows, one a line: file, stream, cars, request.",
    "Each line holds the file's name, the stream's name, the cars it covers (years, cars,\n"
    "engine, transmission, ECU part numbers and PROM ids, as its [[covers]] give them) and the\n"
    "kurto -r request that asks for it, separated by tabs. WORDS keep the lines that hold all\n"
    "of them as words, the case of letters aside (the source's text and the other names the\n"
    "covers give count too: chevy, gmc, z28, \"trans am\", k1500); a word of four letters or\n"
    "more may be the start of one, and a year also finds the spans of years that hold it:\n"
    "aldlview list camaro 1994, aldlview list 1227730. When none fits, the nearest are named,\n"
    "with the way to a definition of your own (aldlview draft), and the exit status is 1.\n"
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
