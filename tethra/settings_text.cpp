// SPDX-License-Identifier: MIT
#include "settings_text.h"

#include <array>
#include <cctype>

namespace {

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only spaces part the pairs, as Windows' own reader has it: a tab is part of a pair.
bool isBlank(char c) {
    return c == ' ';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

template <typename T, std::size_t N> struct Choice {
    std::array<std::string_view, N> names;
    std::array<T, N> values;
};

template <typename T, std::size_t N>
bool choose(std::string_view value, const Choice<T, N>& choice, T& out) {
    for (std::size_t i = 0; i < N; ++i) {
        if (sameText(value, choice.names[i])) {
            out = choice.values[i];
            return true;
        }
    }
    return false;
}

constexpr Choice<Parity, 5> parities{
    {"n", "e", "o", "m", "s"},
    {Parity::none, Parity::even, Parity::odd, Parity::mark, Parity::space}};
constexpr Choice<StopBits, 3> stops{{"1", "1.5", "2"},
                                    {StopBits::one, StopBits::oneAndHalf, StopBits::two}};
constexpr Choice<bool, 2> onOff{{"on", "off"}, {true, false}};
constexpr Choice<DtrControl, 3> dtrs{{"on", "off", "hs"},
                                     {DtrControl::on, DtrControl::off, DtrControl::handshake}};
constexpr Choice<RtsControl, 4> rtss{
    {"on", "off", "hs", "tg"},
    {RtsControl::on, RtsControl::off, RtsControl::handshake, RtsControl::toggle}};

// The MODE command's two-digit names of the classic speeds ("96" is 9600), in either form.
constexpr std::array<std::array<std::uint32_t, 2>, 9> abbreviatedSpeeds = {{{11, 110},
                                                                            {15, 150},
                                                                            {30, 300},
                                                                            {60, 600},
                                                                            {12, 1200},
                                                                            {24, 2400},
                                                                            {48, 4800},
                                                                            {96, 9600},
                                                                            {19, 19200}}};

// Any other number is the speed itself, set exactly (8192 has no name). 0 is no speed, and a
// number too large for the record is refused rather than taken as some other speed.
bool readBaud(std::string_view value, std::uint32_t& baud) {
    if (value.empty()) return false;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (!isDigit(c)) return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > 0xffffffffu) return false;
    }
    if (number == 0) return false;
    baud = static_cast<std::uint32_t>(number);
    for (const auto& [name, speed] : abbreviatedSpeeds)
        if (number == name) baud = speed;
    return true;
}

bool readDataBits(std::string_view value, int& bits) {
    if (value.size() != 1 || value[0] < '5' || value[0] > '8') return false;
    bits = value[0] - '0';
    return true;
}

bool applyPair(std::string_view key, std::string_view value, LineSettings& line) {
    if (sameText(key, "baud")) return readBaud(value, line.baud);
    if (sameText(key, "parity")) return choose(value, parities, line.parity);
    if (sameText(key, "data")) return readDataBits(value, line.dataBits);
    if (sameText(key, "stop")) return choose(value, stops, line.stopBits);
    if (sameText(key, "xon")) return choose(value, onOff, line.xonXoff);
    if (sameText(key, "odsr")) return choose(value, onOff, line.outDsrFlow);
    if (sameText(key, "octs")) return choose(value, onOff, line.outCtsFlow);
    if (sameText(key, "idsr")) return choose(value, onOff, line.dsrSensitivity);
    if (sameText(key, "to")) return choose(value, onOff, line.infiniteTimeout);
    if (sameText(key, "dtr")) return choose(value, dtrs, line.dtr);
    if (sameText(key, "rts")) return choose(value, rtss, line.rts);
    return false;
}

// "key=value key=value ...". At 110 baud a text that names no stop bits gets two, as the MODE
// command gives them there.
bool applyPairs(std::string_view text, LineSettings& line, std::string_view& refused) {
    bool stopNamed = false;
    bool baud110 = false;
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(end);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0 ||
            !applyPair(pair.substr(0, equals), pair.substr(equals + 1), line)) {
            refused = pair;
            return false;
        }
        const std::string_view key = pair.substr(0, equals);
        if (sameText(key, "stop")) stopNamed = true;
        if (sameText(key, "baud")) baud110 = line.baud == 110;
        while (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
    }
    if (baud110 && !stopNamed) line.stopBits = StopBits::two;
    return true;
}

// "baud,parity,data,stop[,handshake]": all four fields, blanks allowed around each but the
// first. The form sets the flow choices too: x is XON/XOFF, p the hardware handshake, neither
// no flow control at all; DTR and RTS are raised, or left to the handshake with p.
bool applyPositional(std::string_view text, LineSettings& line, std::string_view& refused) {
    const std::string_view whole = trimmed(text);
    std::array<std::string_view, 5> fields{};
    std::size_t count = 0;
    while (true) {
        if (count == fields.size()) {
            refused = trimmed(text); // the fields beyond the handshake
            return false;
        }
        const std::size_t comma = text.find(',');
        fields[count++] = trimmed(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    const auto refuse = [&](std::string_view part) {
        refused = part;
        return false;
    };
    if (!readBaud(fields[0], line.baud)) return refuse(fields[0]);
    if (count > 1 && !choose(fields[1], parities, line.parity)) return refuse(fields[1]);
    if (count > 2 && !readDataBits(fields[2], line.dataBits)) return refuse(fields[2]);
    if (count < 4) return refuse(whole); // the form has no shorter variant
    if (!choose(fields[3], stops, line.stopBits)) return refuse(fields[3]);
    const bool xonXoff = count > 4 && sameText(fields[4], "x");
    const bool hardware = count > 4 && sameText(fields[4], "p");
    if (count > 4 && !xonXoff && !hardware) return refuse(fields[4]);
    line.xonXoff = xonXoff;
    line.outCtsFlow = hardware;
    line.outDsrFlow = hardware;
    line.dtr = hardware ? DtrControl::handshake : DtrControl::on;
    line.rts = hardware ? RtsControl::handshake : RtsControl::on;
    return true;
}

// A leading device name, "COM<n>" with an optional colon (COM1: baud=8192), names the port the
// text is for; it changes nothing, but it must be one: COM0, COM or LPT1 are refused.
bool skipDeviceName(std::string_view& text, std::string_view& refused) {
    if (text.size() < 3 || !sameText(text.substr(0, 3), "com")) return true;
    std::size_t end = 3;
    std::uint32_t number = 0;
    while (end < text.size() && isDigit(text[end]) && number < 1000)
        number = number * 10 + static_cast<unsigned>(text[end++] - '0');
    const bool colon = end < text.size() && text[end] == ':';
    const bool ends = end == text.size() || colon || isBlank(text[end]);
    if (number == 0 || !ends) {
        refused = text.substr(0, text.find(' '));
        return false;
    }
    text.remove_prefix(end + (colon ? 1 : 0));
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return true;
}

} // namespace

bool applySettingsText(std::string_view text, LineSettings& line, std::string_view& refused) {
    // Work on a copy so a text refused halfway leaves the line as it was.
    LineSettings changed = line;
    refused = {};
    // Blanks begin or end no text (Windows' reader refuses them); the old form may end in some.
    if (!text.empty() && isBlank(text.front())) {
        const std::size_t word = text.find_first_not_of(' ');
        refused = word == std::string_view::npos ? text : text.substr(0, text.find(' ', word));
        return false;
    }
    std::string_view content = text;
    if (!skipDeviceName(content, refused)) return false;
    const bool positional = !content.empty() && content.find('=') == std::string_view::npos;
    if (!positional && !content.empty() && isBlank(content.back())) {
        refused = content.substr(content.find_last_not_of(' ') + 1);
        return false;
    }
    if (!(positional ? applyPositional(content, changed, refused)
                     : applyPairs(content, changed, refused)))
        return false;
    line = changed;
    return true;
}
