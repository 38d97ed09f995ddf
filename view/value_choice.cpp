// SPDX-License-Identifier: MIT
// What the live views (watch, serve) share of their command lines: the values shown, the
// replay's speed, the log followed.
#include "meaning.h"
#include "verb.h"

#include "definition.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

bool chooseShownValues(const Definition& def, const std::string* list, std::vector<int>& out,
                       std::string& why, bool theRestAfter) {
    std::vector<std::string> names = def.watchValues;
    if (list != nullptr) {
        names.clear();
        for (std::size_t start = 0; start <= list->size();) {
            std::size_t comma = list->find(',', start);
            if (comma == std::string::npos) comma = list->size();
            names.push_back(list->substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (names.empty()) {
        out = defaultWatchValues(def);
        return true;
    }
    for (const std::string& name : names) {
        // As plot's --values: blanks after the commas taken, a name in another case hinted.
        const int column = findColumn(def, name, why);
        if (column < 0) return false;
        if (column >= static_cast<int>(def.values.size())) {
            why = "'" + def.flags[column - def.values.size()].name +
                  "' is a flag: the flags have lines of their own; --values names values";
            return false;
        }
        out.push_back(column);
    }
    // The definition's list is what comes first; for watch the rest follow where the terminal
    // has room, so a tall one is not left with blank rows beside a count of values not shown.
    // --values shows those it names and no others.
    if (list == nullptr && theRestAfter)
        for (int i = 0; i < static_cast<int>(def.values.size()); ++i)
            if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    return true;
}

bool isReplaySpeed(const char* text, double& speed) {
    char* end = nullptr;
    speed = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(speed);
}

std::vector<std::string> withReplaySpeed(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "--replay") continue;
        double speed = 0;
        if (i + 1 < words.size() && isReplaySpeed(words[i + 1].c_str(), speed)) {
            words[i] += "=" + words[i + 1];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            words[i] += "=1";
        }
    }
    return words;
}

bool followedLogOrSay(const std::string& path, bool mustExist) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path log(path);
    const fs::path folder = log.has_parent_path() ? log.parent_path() : fs::path(".");
    if (mustExist && !fs::exists(log, ec)) {
        std::fprintf(stderr, "aldlview: %s: cannot open: %s\n", path.c_str(),
                     std::strerror(ENOENT));
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr,
                     "aldlview: %s: cannot open: no folder %s, where kurto would write it\n",
                     path.c_str(), folder.string().c_str());
        return false;
    }
    return true;
}
