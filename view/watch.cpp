// SPDX-License-Identifier: MIT
#include "watch.h"

#include "combine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

WatchModel::WatchModel(const Definition& def) : def_(def) {
    reset();
}

void WatchModel::reset() {
    values_.assign(def_.values.size(), ValueHistory{});
    flags_.assign(def_.flags.size(), -1);
    texts_.assign(def_.texts.size(), "");
    decoded_.activePlaces.clear();
    row_.clear();
    heard_.clear();
    lastMessage_ = -1;
    clock_ = LogClock{};
    timesHead_ = timesCount_ = 0;
    replies_ = bad_ = notOurs_ = unreadable_ = 0;
    lastMsOfDay_ = -1;
    wideband_.reset();
    if (widebandSettings_.path.empty() || widebandValuesAt(def_) < 0) return;
    wideband_ = std::make_unique<WidebandMerge>(widebandSettings_);
    // The screen has the terminal: what the merge would say stays unsaid, the values show it.
    wideband_->note = [](void*, const char*) {};
    std::string why;
    if (!wideband_->open(why)) wideband_.reset();
}

void WatchModel::useWideband(const WidebandSettings& settings) {
    widebandSettings_ = settings;
    reset();
}

void WatchModel::addLine(const LogLine& line) {
    // Of several messages, each reply brings its own values up to date, the others' kept.
    const CombinedMessages* combined = def_.messages.get();
    int message = -1;
    if (combined != nullptr) {
        FrameMatch nearest = FrameMatch::NotOurs;
        message = messageOf(*combined, line.bytes.data(), line.count, lastMessage_, nearest);
        if (message < 0) {
            ++notOurs_;
            return;
        }
        const CombinedMessages::Part& part = combined->parts[static_cast<std::size_t>(message)];
        if (row_.empty()) row_.assign(static_cast<std::size_t>(combined->length), 0);
        heard_.resize(combined->parts.size(), 0);
        heard_[static_cast<std::size_t>(message)] = 1;
        lastMessage_ = message;
        std::copy(line.bytes.begin() + HEADER_LENGTH, line.bytes.begin() + part.def.length,
                  row_.begin() + HEADER_LENGTH + part.dataAt);
        decodeFrame(def_, row_.data(), combined->length, decoded_);
        decoded_.checksumOk = frameSum(line.bytes.data(), part.def.length) == 0;
        forgetUnheard(*combined, heard_, decoded_);
    } else if (matchFrame(def_, line.bytes.data(), line.count) != FrameMatch::Ours) {
        ++notOurs_;
        return;
    } else {
        decodeFrame(def_, line.bytes.data(), line.count, decoded_);
    }
    ClockStep step = ClockStep::Forward;
    const long long elapsed = elapsedMs(clock_, line.msOfDay, step);
    if (const int at = widebandValuesAt(def_); at >= 0)
        fillWidebandValues(wideband_ != nullptr ? wideband_->nearest(clock_, true) : nullptr,
                           decoded_, static_cast<std::size_t>(at));
    ++replies_;
    if (!decoded_.checksumOk) ++bad_;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Another message's values did not change with this reply: no point in their trends;
        // one not heard yet has none.
        if (combined != nullptr && i < combined->valuePart.size() &&
            combined->valuePart[i] != message) {
            if (!heard_[static_cast<std::size_t>(combined->valuePart[i])])
                values_[i].now = decoded_.values[i];
            continue;
        }
        ValueHistory& h = values_[i];
        const double v = decoded_.values[i];
        h.now = v;
        h.nowRaw = decoded_.raws[i];
        if (!std::isnan(v)) {
            h.min = h.any ? std::min(h.min, v) : v;
            h.max = h.any ? std::max(h.max, v) : v;
            h.any = true;
        }
        h.recent[static_cast<std::size_t>(h.head)] = v;
        h.head = (h.head + 1) % kTrendSamples;
        h.count = std::min(h.count + 1, kTrendSamples);
    }
    flags_ = decoded_.flags;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        texts_[i].clear(); // keeps its room: no allocation once the text has been seen
        appendTextBytes(def_.texts[i], combined != nullptr ? row_.data() : line.bytes.data(),
                        texts_[i]);
    }
    times_[static_cast<std::size_t>(timesHead_)] = elapsed;
    timesHead_ = (timesHead_ + 1) % kRateSamples;
    timesCount_ = std::min(timesCount_ + 1, kRateSamples);
    lastMsOfDay_ = line.msOfDay;
}

double WatchModel::samplesPerSecond() const {
    if (timesCount_ < 2) return 0;
    const long long newest =
        times_[static_cast<std::size_t>((timesHead_ + kRateSamples - 1) % kRateSamples)];
    const long long oldest =
        times_[static_cast<std::size_t>((timesHead_ + kRateSamples - timesCount_) % kRateSamples)];
    if (newest <= oldest) return 0;
    return (timesCount_ - 1) * 1000.0 / static_cast<double>(newest - oldest);
}

std::string WatchModel::lastTimeOfDay() const {
    if (lastMsOfDay_ < 0) return "";
    char text[32];
    formatTimeOfDay(lastMsOfDay_, text, sizeof text);
    return text;
}

std::string asciiText(const std::string& text) {
    // The characters units and names of the sheets have, by what they read as; any other beyond
    // ASCII is one '?', so the columns still line up.
    static constexpr std::pair<const char*, const char*> kSpelled[] = {
        {"\u00b0", "deg"}, {"\u00b5", "u"},   {"\u03bc", "u"},   {"\u00b2", "2"},
        {"\u00b3", "3"},   {"\u00b1", "+/-"}, {"\u2013", "-"},   {"\u2014", "-"},
        {"\u00d7", "x"},   {"\u2126", "Ohm"}, {"\u03a9", "Ohm"}, {"\u2026", "..."},
        {"\u00bd", "1/2"}, {"\u00bc", "1/4"},
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        const std::string_view character(text.data() + i, n);
        const char* spelled = "?";
        for (const auto& [utf8, ascii] : kSpelled)
            if (character == utf8) spelled = ascii;
        out += spelled;
        i += n;
    }
    return out;
}

int displayWidth(const std::string& text) {
    int columns = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns;
}

namespace {

// Cuts `text` to `columns` characters, or pads it with spaces to them (on the left when
// `right` is set, for numbers).
std::string fit(const std::string& text, int columns, bool right = false) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < text.size() && used < columns;) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        out.append(text, i, n);
        i += n;
        ++used;
    }
    const std::string pad(static_cast<std::size_t>(columns - used), ' ');
    return right ? pad + out : out + pad;
}

// Cuts `text` to `columns` characters; shorter text stays as it is.
std::string cut(const std::string& text, int columns) {
    return displayWidth(text) <= columns ? text : fit(text, columns);
}

std::string formatted(const ValueDef& def, double v) {
    char text[48];
    formatValue(def, v, text, sizeof text);
    return text;
}

// Lays `pieces` out over at most `maxLines` lines of `width` columns, a piece never split unless
// it is wider than a line; `lead` opens the first line and indents the others. Pieces beyond the
// last line are counted there instead ("+3 more").
std::vector<ScreenLine> wrap(const std::string& lead, const std::vector<ScreenPiece>& pieces,
                             int width, int maxLines) {
    std::vector<ScreenLine> lines;
    ScreenLine line{{lead, false}};
    const int indent = displayWidth(lead);
    int used = indent;
    constexpr int kMoreWidth = 10; // "  +99 more"
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const int w = displayWidth(pieces[i].text);
        const bool lastLine = static_cast<int>(lines.size()) + 1 >= maxLines;
        const int room = width - (lastLine && i + 1 < pieces.size() ? kMoreWidth : 0);
        if (used > indent && used + 2 + w > room) {
            if (lastLine) {
                line.push_back({"  +" + std::to_string(pieces.size() - i) + " more", false});
                break;
            }
            lines.push_back(line);
            line = {{std::string(static_cast<std::size_t>(indent), ' '), false}};
            used = indent;
        }
        if (used > indent) {
            line.push_back({"  ", false});
            used += 2;
        }
        const int shown = std::max(std::min(w, width - used), 0);
        line.push_back({fit(pieces[i].text, shown), pieces[i].emphasis});
        used += shown;
    }
    lines.push_back(line);
    return lines;
}

// Fields side by side, two blanks apart, as many as fit in `columns` whole: a field that does not
// fit is left out with every one after it, never shown cut ("other l"). The first is cut if it
// alone is too wide.
std::string fields(const std::vector<std::string>& parts, int columns) {
    std::string line;
    for (const std::string& part : parts) {
        if (line.empty()) {
            line = cut(part, columns);
            continue;
        }
        if (displayWidth(line) + 2 + displayWidth(part) > columns) break;
        line += "  " + part;
    }
    return line;
}

// The title bar: "aldlview watch: " and the stream's name on the left, the keys on the right.
// What a narrow terminal gives up, in turn: the name's description in parentheses, cut;
// "aldlview watch: "; the keys but the last, one by one from the left ("space pauses" before
// "q quits", which stays whole or goes); and only then the name's head ("A274 mode 1
// message 0"), which says which message this is.
std::string titleBar(const std::string& name, const std::string& allKeys, int width) {
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < allKeys.size();) {
        std::size_t end = allKeys.find("  ", at);
        if (end == std::string::npos) end = allKeys.size();
        if (end > at) keys.push_back(allKeys.substr(at, end - at));
        at = end + 2;
    }
    const std::string prefix = "aldlview watch: ";
    const int head = displayWidth(name.substr(0, name.find(" (")));
    const auto joined = [&] {
        std::string text;
        for (const std::string& key : keys) {
            if (!text.empty()) text += "  ";
            text += key;
        }
        return text;
    };
    const auto room = [&] { return width - (keys.empty() ? 0 : displayWidth(joined()) + 1); };
    while (keys.size() > 1 && room() < head)
        keys.erase(keys.begin());
    if (!keys.empty() && room() < head) keys.clear();
    const int left = std::max(room(), 0);
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false positive) about a text
    // + a temporary string here.
    std::string title;
    if (left >= displayWidth(prefix) + head) title = prefix;
    title += name;
    std::string bar = fit(title, left);
    if (!keys.empty()) {
        bar += ' ';
        bar += joined();
    }
    return bar;
}

std::string percent(long part, long whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

} // namespace

std::string trendText(const ValueHistory& history, int width, bool unicode) {
    static constexpr const char* kBlocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    static constexpr char kAscii[] = "._-~=+*#";
    const int n = std::min(width, history.count);
    // Scaled to the lowest and highest so far, not to the samples shown: an engine speed that
    // flickers by one step at a steady cruise then draws a flat line, not full swings.
    const double low = history.min;
    const double high = history.max;
    std::string text;
    for (int i = 0; i < n; ++i) {
        const double v = history.recent[static_cast<std::size_t>(
            (history.head + kTrendSamples - n + i) % kTrendSamples)];
        if (std::isnan(v)) { // no value: a gap in the trend
            text += ' ';
            continue;
        }
        // A value that does not move sits in the middle rather than on the floor.
        const int level = high > low ? static_cast<int>((v - low) / (high - low) * 7.0 + 0.5) : 3;
        if (unicode)
            text += kBlocks[level];
        else
            text += kAscii[level];
    }
    return text;
}

std::vector<ScreenLine> watchScreen(const WatchModel& model, const WatchStatus& status, int width,
                                    int height) {
    const Definition& def = model.definition();
    // Where the terminal cannot show UTF-8, names and units are shown in ASCII ("degC").
    const auto forTerminal = [&](const std::string& text) {
        return status.unicode ? text : asciiText(text);
    };
    std::vector<ScreenLine> top;
    top.push_back({{titleBar(forTerminal(def.name), status.keys, width), true}});
    top.push_back({{cut(forTerminal(status.logPath) + ": " + status.state, width), false}});
    char number[64];
    std::vector<std::string> stats;
    stats.push_back(std::to_string(model.replies()) + " replies");
    std::snprintf(number, sizeof number, "%.1f samples/s", model.samplesPerSecond());
    stats.push_back(number);
    stats.push_back("bad checksums " + percent(model.badChecksums(), model.replies()) + " (" +
                    std::to_string(model.badChecksums()) + ")");
    if (!model.lastTimeOfDay().empty()) stats.push_back("last " + model.lastTimeOfDay());
    if (model.otherLines() > 0)
        stats.push_back("other lines " + std::to_string(model.otherLines()));
    top.push_back({{fields(stats, width), false}});

    // Flags by state (those on, then those off; before the first reply their names alone), then
    // the active codes with their text. A stream with many flags and codes keeps to a few lines
    // of each, so the values keep most of the screen.
    std::vector<ScreenPiece> on, off;
    for (std::size_t i = 0; i < def.flags.size(); ++i)
        (model.flags()[i] == 1 ? on : off)
            .push_back({forTerminal(def.flags[i].name), model.flags()[i] == 1});
    std::vector<ScreenPiece> codePieces;
    // Each active place with its own text: a code current and in history shows twice.
    for (int place : model.activePlaces()) {
        const CodeDef& code = def.codes[static_cast<std::size_t>(place)];
        codePieces.push_back({forTerminal(code.number + " " + code.text), true});
    }
    if (codePieces.empty()) codePieces.push_back({model.replies() > 0 ? "none" : "-", false});
    std::vector<ScreenLine> bottom;
    const auto add = [&](const std::vector<ScreenLine>& lines) {
        bottom.insert(bottom.end(), lines.begin(), lines.end());
    };
    if (model.replies() == 0 && !off.empty()) {
        add(wrap("Flags:     ", off, width, 2));
    } else {
        if (!on.empty()) add(wrap("Flags on:  ", on, width, 2));
        if (!off.empty()) add(wrap("Flags off: ", off, width, 1));
    }
    if (!def.texts.empty()) {
        std::vector<ScreenPiece> texts;
        for (std::size_t i = 0; i < def.texts.size(); ++i)
            texts.push_back({def.texts[i].name + " " +
                                 (model.replies() > 0 ? model.texts()[i] : std::string("-")),
                             false});
        add(wrap("Texts:     ", texts, width, 2));
    }
    if (!def.codes.empty()) add(wrap("Codes:     ", codePieces, width, 2));

    // The values' table: name, now, units, min, max, trend.
    int nameWidth = 5;
    int unitsWidth = 5;
    for (const ValueDef& v : def.values) {
        nameWidth = std::max(nameWidth, displayWidth(forTerminal(v.name)));
        unitsWidth = std::max(unitsWidth, displayWidth(forTerminal(v.units)));
    }
    nameWidth = std::min(nameWidth, 20);
    unitsWidth = std::min(unitsWidth, 8);
    constexpr int kNumberWidth = 9;
    const int fixed = nameWidth + 1 + kNumberWidth + 1 + unitsWidth + 2 * (1 + kNumberWidth) + 2;
    const int trendWidth = std::clamp(width - fixed, 0, kTrendSamples);

    std::vector<int> order = status.values;
    if (order.empty())
        for (int i = 0; i < static_cast<int>(def.values.size()); ++i)
            order.push_back(i);
    const int total = static_cast<int>(def.values.size());
    const int listed = static_cast<int>(order.size());
    const int spare = height - static_cast<int>(top.size()) - 2 - static_cast<int>(bottom.size());
    int shown = std::clamp(spare, 0, listed);
    if (shown < total) shown = std::min(listed, std::max(spare - 1, 0)); // room for the count

    std::vector<ScreenLine> screen = top;
    screen.push_back({{"", false}});
    screen.push_back({{cut(fit("Value", nameWidth) + " " + fit("Now", kNumberWidth, true) + " " +
                               fit("Units", unitsWidth) + " " + fit("Min", kNumberWidth, true) +
                               " " + fit("Max", kNumberWidth, true) + "  Trend",
                           width),
                       false}});
    for (int k = 0; k < shown; ++k) {
        const auto i = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
        const ValueDef& v = def.values[i];
        const ValueHistory& h = model.values()[i];
        const std::string none = "-";
        const std::string now = h.count > 0 ? forTerminal(shownValue(v, h.now, h.nowRaw)) : none;
        // A value shown by its states' names has no lowest or highest to speak of: the raw
        // numbers under the names are no reading.
        const bool named = !v.states.empty();
        const std::string low = named ? "" : h.any ? formatted(v, h.min) : none;
        const std::string high = named ? "" : h.any ? formatted(v, h.max) : none;
        std::string line =
            fit(forTerminal(v.name), nameWidth) + " " + fit(now, kNumberWidth, true) + " " +
            fit(forTerminal(v.units), unitsWidth) + " " + fit(low, kNumberWidth, true) + " " +
            fit(high, kNumberWidth, true) + "  " + trendText(h, trendWidth, status.unicode);
        screen.push_back({{cut(line, width), false}});
    }
    if (shown < total)
        screen.push_back(
            {{cut(std::to_string(total - shown) + " of " + std::to_string(total) +
                      " values not shown" +
                      (shown < listed ? ": the terminal is too small" : " (--values chooses)"),
                  width),
              false}});
    for (ScreenLine& line : bottom)
        screen.push_back(line);
    if (static_cast<int>(screen.size()) > height)
        screen.resize(static_cast<std::size_t>(std::max(height, 0)));
    return screen;
}
