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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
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

bool readBaud(std::string_view value, std::uint32_t& baud) {
    if (value.empty()) return false;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > 0xffffffffu) return false;
    }
    if (number == 0) return false;
    baud = static_cast<std::uint32_t>(number);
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

bool applyPairs(std::string_view text, LineSettings& line, std::string_view& refused) {
    while (true) {
        while (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
        if (text.empty()) return true;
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
    }
}

// "baud[,parity[,data[,stop[,handshake]]]]", where the handshake is x (XON/XOFF) or p (hardware).
bool applyPositional(std::string_view text, LineSettings& line, std::string_view& refused) {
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
    const auto refuse = [&](std::size_t field) {
        refused = fields[field];
        return false;
    };
    if (!readBaud(fields[0], line.baud)) return refuse(0);
    if (count > 1 && !choose(fields[1], parities, line.parity)) return refuse(1);
    if (count > 2 && !readDataBits(fields[2], line.dataBits)) return refuse(2);
    if (count > 3 && !choose(fields[3], stops, line.stopBits)) return refuse(3);
    if (count > 4) {
        if (sameText(fields[4], "x")) {
            line.xonXoff = true;
        } else if (sameText(fields[4], "p")) {
            line.outCtsFlow = true;
            line.outDsrFlow = true;
            line.dtr = DtrControl::handshake;
            line.rts = RtsControl::handshake;
        } else {
            return refuse(4);
        }
    }
    return true;
}

} // namespace

bool applySettingsText(std::string_view text, LineSettings& line, std::string_view& refused) {
    // Work on a copy so a text refused halfway leaves the line as it was.
    LineSettings changed = line;
    const std::string_view content = trimmed(text);
    const bool positional = !content.empty() && content.find('=') == std::string_view::npos;
    refused = {};
    if (!(positional ? applyPositional(content, changed, refused)
                     : applyPairs(content, changed, refused)))
        return false;
    line = changed;
    return true;
}
