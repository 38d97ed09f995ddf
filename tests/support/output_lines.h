// SPDX-License-Identifier: MIT
// What a run printed, taken apart by lines: kurto's console output and aldlsim's transcript.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The lines of `text`, split at `end`.
inline std::vector<std::string> linesOf(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < text.size(); at = next + end.size()) {
        next = text.find(end, at);
        if (next == std::string::npos) next = text.size();
        lines.push_back(text.substr(at, next - at));
    }
    return lines;
}

// The cells of a CSV row; a row ending in a comma ends in an empty cell.
inline std::vector<std::string> cellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    if (!row.empty() && row.back() == ',') cells.emplace_back();
    return cells;
}

// The model's seconds of each data reply by the simulator's transcript ("<usec> data"), counted
// from its "<usec> start".
inline std::vector<double> dataSeconds(const std::string& transcript) {
    std::vector<double> seconds;
    long long start = 0;
    for (const std::string& line : linesOf(transcript)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const long long us = std::atoll(line.c_str());
        const std::string event = line.substr(blank + 1);
        if (event == "start") start = us;
        if (event == "data") seconds.push_back(static_cast<double>(us - start) / 1e6);
    }
    return seconds;
}

inline std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The bytes the simulator received by its transcript ("<usec> rx <hex>"), as hex pairs.
inline std::string receivedIn(const std::string& transcript) {
    std::string bytes;
    for (const std::string& line : linesOf(transcript)) {
        const std::size_t rx = line.find(" rx ");
        if (rx == std::string::npos) continue;
        if (!bytes.empty()) bytes += ' ';
        bytes.append(line, rx + 4);
    }
    return bytes;
}

// The lines kurto prints for sample `n` of the default request: Request, Echo, and the Reply
// unless `reply` is empty.
inline std::string sample(int n, const std::string& reply) {
    char number[8];
    std::snprintf(number, sizeof number, "%4d", n);
    std::string lines = std::string("Request ") + number + ": f4,56,01,b5\n" + "Echo    " + number +
                        ": f4,56,01,b5\n";
    if (!reply.empty()) lines += std::string("Reply   ") + number + ": " + reply + "\n";
    return lines;
}

// kurto's last line, the run's summary: counts of samples, replies (logged, or shown without a
// log), bad checksums, samples with no reply and stray frames, and what ended the run.
inline std::string summary(int samples, int replies, bool logged, int bad, int noReply, int stray,
                           const std::string& cause) {
    const auto count = [](int n, const char* one, const char* more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    return "Summary: " + count(samples, "sample", "samples") + ", " +
           count(replies, "reply", "replies") + (logged ? " logged, " : " shown, ") +
           count(bad, "bad checksum", "bad checksums") + ", " +
           count(noReply, "sample", "samples") + " with no reply, " +
           count(stray, "stray frame", "stray frames") + "; ended by " + cause + ".\n";
}
