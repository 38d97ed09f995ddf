// SPDX-License-Identifier: MIT
#include "marks.h"

#include "log_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool readTimeOfDay(const std::string& text, int& msOfDay) {
    unsigned h = 0, m = 0, s = 0, ms = 0;
    int used = 0;
    if (text.size() < 12 ||
        std::sscanf(text.c_str(), "%2u:%2u:%2u.%3u%n", &h, &m, &s, &ms, &used) != 4 || used != 12 ||
        h > 23 || m > 59 || s > 59)
        return false;
    msOfDay = static_cast<int>(((h * 60 + m) * 60 + s) * 1000 + ms);
    return true;
}

} // namespace

std::string marksPathFor(const std::string& logPath) {
    const std::string ending = ".alg";
    if (logPath.size() > ending.size() &&
        logPath.compare(logPath.size() - ending.size(), ending.size(), ending) == 0)
        return logPath.substr(0, logPath.size() - ending.size()) + ".marks";
    return logPath + ".marks";
}

bool appendMark(const std::string& path, int msOfDay, std::string& label, std::string& why) {
    for (const char c : label) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            why = "a mark's label is one line of text, without control characters";
            return false;
        }
    }
    if (label.empty()) {
        std::vector<Mark> marks;
        std::vector<std::string> warnings;
        if (!readMarks(path, marks, warnings, why)) return false;
        label = "mark " + std::to_string(marks.size() + 1);
    }
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        why = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    char stamp[32];
    formatTimeOfDay(msOfDay, stamp, sizeof stamp);
    const bool written = std::fprintf(file, "%s %s\n", stamp, label.c_str()) > 0;
    if (std::fclose(file) != 0 || !written) {
        why = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readMarks(const std::string& path, std::vector<Mark>& out, std::vector<std::string>& warnings,
               std::string& why) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) return true;
        why = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    char buffer[512];
    long lineNumber = 0;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        ++lineNumber;
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty()) continue;
        Mark mark;
        if (!readTimeOfDay(line, mark.msOfDay)) {
            warnings.push_back(path + ":" + std::to_string(lineNumber) +
                               ": no mark (HH:MM:SS.mmm label): left out");
            continue;
        }
        std::size_t from = 12;
        while (from < line.size() && (line[from] == ' ' || line[from] == '\t'))
            ++from;
        mark.label = line.substr(from);
        if (mark.label.empty()) mark.label = "mark " + std::to_string(out.size() + 1);
        out.push_back(std::move(mark));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        why = path + ": cannot read to its end";
        return false;
    }
    return true;
}
