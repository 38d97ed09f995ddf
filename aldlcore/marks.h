// SPDX-License-Identifier: MIT
// The marks beside a log: moments a driver noted while watching ("that was the stumble"), one a
// line in LOG.marks as "HH:MM:SS.mmm label", the time of day as the log stamps it. watch writes
// them with a key; plot draws them with --mark.
#pragma once

#include <string>
#include <vector>

struct Mark {
    int msOfDay = 0;
    std::string label;
};

// drive.alg's marks are drive.marks; a log of another name gets ".marks" added.
std::string marksPathFor(const std::string& logPath);

// Appends a mark at `msOfDay` with `label`, or, when `label` is empty, labelled "mark N" (N
// counting the marks the file holds), and sets `label` to what was written. A label is one line:
// a line end or other control character in it is refused (false, with `why`), as is a file that
// cannot be written.
bool appendMark(const std::string& path, int msOfDay, std::string& label, std::string& why);

// Reads the marks of `path` in their order; a file that is not there holds none. Lines that are
// no mark are left out, each said in `warnings` with its place.
bool readMarks(const std::string& path, std::vector<Mark>& out, std::vector<std::string>& warnings,
               std::string& why);
