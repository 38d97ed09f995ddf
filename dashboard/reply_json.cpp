// SPDX-License-Identifier: MIT
#include "reply_json.h"

#include "log_clock.h"

#include <cmath>
#include <cstdio>

namespace {

void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    out += text;
}

void appendSeconds(std::string& out, long long ms) {
    char text[32];
    formatSeconds(ms, text, sizeof text);
    out += text;
}

} // namespace

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c; // UTF-8 as it is; the definitions' texts are UTF-8
        }
    }
    out += '"';
}

std::string metaJson(const Definition& def, const DashboardMeta& meta) {
    std::string out = "{\"definition\":";
    appendJsonString(out, meta.definition);
    out += ",\"log\":";
    appendJsonString(out, meta.log);
    out += meta.replay ? ",\"mode\":\"replay\",\"speed\":" : ",\"mode\":\"live\",\"speed\":";
    appendNumber(out, meta.speed);
    out += meta.marks ? ",\"marks\":true" : ",\"marks\":false";
    out += ",\"units\":";
    appendJsonString(out, meta.units);
    out += ",\"values\":[";
    for (std::size_t i = 0; i < meta.values.size(); ++i) {
        const ValueDef& value = def.values[static_cast<std::size_t>(meta.values[i])];
        double low = 0, high = 0;
        const bool ranged = valueRange(value, low, high);
        out += i > 0 ? ",{\"name\":" : "{\"name\":";
        appendJsonString(out, value.name);
        out += ",\"unit\":";
        appendJsonString(out, value.units);
        out += ",\"decimals\":" + std::to_string(value.decimals);
        out += ",\"min\":";
        appendNumber(out, ranged ? low : NAN);
        out += ",\"max\":";
        appendNumber(out, ranged ? high : NAN);
        out += value.states.empty() ? ",\"text\":false" : ",\"text\":true";
        const Bands& b = value.bands;
        out += ",\"warn_above\":";
        appendNumber(out, b.warnAbove);
        out += ",\"warn_below\":";
        appendNumber(out, b.warnBelow);
        out += ",\"critical_above\":";
        appendNumber(out, b.criticalAbove);
        out += ",\"critical_below\":";
        appendNumber(out, b.criticalBelow);
        out += ",\"margin\":";
        appendNumber(out, !std::isnan(b.margin) ? b.margin : ranged ? (high - low) * 0.02 : NAN);
        out += '}';
    }
    out += "],\"flags\":[";
    for (std::size_t i = 0; i < def.flags.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, def.flags[i].name);
    }
    out += "],\"codes\":[";
    for (std::size_t i = 0; i < def.codes.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, def.codes[i].number + " " + def.codes[i].text);
    }
    out += "]}";
    return out;
}

void appendReplyJson(std::string& out, const Definition& def, const std::vector<int>& values,
                     const Decoded& decoded, long seq, int msOfDay, long long elapsedMs) {
    char time[32];
    formatTimeOfDay(msOfDay, time, sizeof time);
    out += "{\"seq\":" + std::to_string(seq) + ",\"time\":\"" + time + "\",\"t\":";
    appendSeconds(out, elapsedMs);
    out += ",\"values\":[";
    char digits[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at = static_cast<std::size_t>(values[i]);
        if (i > 0) out += ',';
        // The digits show prints are a JSON number: the page's number is show's.
        if (formatValue(def.values[at], decoded.values[at], digits, sizeof digits) > 0)
            out += digits;
        else
            out += "null";
    }
    out += "],\"text\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at = static_cast<std::size_t>(values[i]);
        if (i > 0) out += ',';
        appendJsonString(out, shownValue(def.values[at], decoded.values[at], decoded.raws[at]));
    }
    out += "],\"flags\":[";
    for (std::size_t i = 0; i < decoded.flags.size(); ++i) {
        if (i > 0) out += ',';
        out += decoded.flags[i] != 0 ? '1' : '0';
    }
    out += "],\"codes\":[";
    for (std::size_t i = 0; i < decoded.activePlaces.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(decoded.activePlaces[i]);
    }
    out += decoded.checksumOk ? "],\"checksumOk\":true}" : "],\"checksumOk\":false}";
}

void appendMarksJson(std::string& out, const std::vector<Mark>& marks,
                     const std::vector<ReplyTime>& replies) {
    out += '[';
    for (std::size_t i = 0; i < marks.size(); ++i) {
        long long at = replies.empty() ? 0 : replies.back().elapsedMs;
        for (const ReplyTime& reply : replies) {
            if (reply.msOfDay < marks[i].msOfDay) continue;
            at = reply.elapsedMs - (reply.msOfDay - marks[i].msOfDay);
            break;
        }
        out += i > 0 ? ",{\"t\":" : "{\"t\":";
        appendSeconds(out, at < 0 ? 0 : at);
        out += ",\"label\":";
        appendJsonString(out, marks[i].label);
        out += '}';
    }
    out += ']';
}
