// SPDX-License-Identifier: MIT
// What the page reads, as JSON: the dashboard's description (/api/meta) and each reply (the
// `reply` events and /api/log). Pure text, so it is tested by reading it back.
#pragma once

#include "decode.h"
#include "definition.h"
#include "marks.h"

#include <string>
#include <vector>

struct DashboardMeta {
    std::string definition; // its name
    std::string log;        // the log's file name, without its folder
    bool replay = false;
    double speed = 1;
    bool marks = false;
    std::string units;       // "metric", "us", or "own" (the definition's)
    std::vector<int> values; // the values shown, as indexes into the definition's
};

// {"definition":...,"values":[{"name","unit","decimals","min","max","text","warn_above",
// "warn_below","critical_above","critical_below","margin"}...],"flags":[...],"codes":[...]}.
// min and max are the range the value's raw numbers give; margin is the definition's, else 2 %
// of that range.
std::string metaJson(const Definition& def, const DashboardMeta& meta);

// One reply: {"seq":n,"time":"HH:MM:SS.mmm","t":seconds,"values":[...],"text":[...],"flags":[...],
// "codes":[...],"checksumOk":bool}, appended to `out`. `values` chooses and orders the values;
// a value is the number show prints (rounded to its decimals), null where it has none, and its
// text is what show prints.
void appendReplyJson(std::string& out, const Definition& def, const std::vector<int>& values,
                     const Decoded& decoded, long seq, int msOfDay, long long elapsedMs);

// /api/log's marks: [{"t":seconds,"label":text}...], each placed at the log time of its time of
// day (the first reply at or after it, less the difference).
struct ReplyTime {
    int msOfDay;
    long long elapsedMs;
};
void appendMarksJson(std::string& out, const std::vector<Mark>& marks,
                     const std::vector<ReplyTime>& replies);

// `text` as a JSON string, quotes included.
void appendJsonString(std::string& out, const std::string& text);
