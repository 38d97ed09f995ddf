// SPDX-License-Identifier: MIT
#include "definition.h"

#include "decode.h"
#include "log_reader.h"
#include "open_file.h"

// Header-only, so the Windows build needs nothing but the headers; no exceptions, so a fault in a
// file is a value like every other refusal here.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kDecimalsMax = 9;

// A message is one line whatever the file holds: control characters in a key, a name or the
// text the parser quotes are written as escapes.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        line += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : "";
        if (c != '\n' && c != '\t' && c != '\r') {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        }
    }
    return line;
}

// The first fault found, with its place; the loader stops at it.
class Checker {
  public:
    explicit Checker(const std::string& path) : path_(path) {}

    bool failed() const { return !message_.empty(); }
    const std::string& message() const { return message_; }

    // The names taken so far, values, flags and texts together, and the first flag and code on
    // each bit: looked up by hash, so a definition of many thousands of entries reads in a blink
    // rather than comparing each with every one before it.
    std::unordered_set<std::string> names;
    std::unordered_map<int, std::string> flagOnBit, codeOnBit; // byte * 8 + bit: its name

    void fail(const toml::source_region& where, const std::string& text) {
        if (failed()) return;
        std::ostringstream out;
        out << path_;
        if (where.begin) out << ':' << where.begin.line << ':' << where.begin.column;
        out << ": " << text;
        message_ = oneLine(out.str());
    }

    // Every key of `table` must be one of `known`; `what` names the table in the message.
    void onlyKnownKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                       const char* what) {
        for (const auto& [key, node] : table) {
            bool ok = false;
            for (std::string_view name : known)
                ok = ok || key.str() == name;
            if (!ok) fail(key.source(), "unknown key '" + std::string(key.str()) + "' in " + what);
        }
    }

    // A string; absent is fine unless `required`.
    void text(const toml::table& table, const char* key, std::string& out, bool required,
              const toml::source_region& owner) {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            if (required) fail(owner, std::string("'") + key + "' is required");
            return;
        }
        if (const auto* s = node->as_string()) {
            out = s->get();
            return;
        }
        fail(node->source(), std::string("'") + key + "' must be a string");
    }

    // An integer within [low, high]; absent keeps `out` unless `required`.
    void integer(const toml::table& table, const char* key, int& out, long long low, long long high,
                 bool required, const toml::source_region& owner) {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            if (required) fail(owner, std::string("'") + key + "' is required");
            return;
        }
        const auto* i = node->as_integer();
        if (i == nullptr) {
            fail(node->source(), std::string("'") + key + "' must be an integer");
            return;
        }
        if (i->get() < low || i->get() > high) {
            fail(node->source(), std::string("'") + key + "' must be " + std::to_string(low) +
                                     " to " + std::to_string(high) + ", not " +
                                     std::to_string(i->get()));
            return;
        }
        out = static_cast<int>(i->get());
    }

    void boolean(const toml::table& table, const char* key, bool& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return;
        if (const auto* b = node->as_boolean()) {
            out = b->get();
            return;
        }
        fail(node->source(), std::string("'") + key + "' must be true or false");
    }

    // A number, integer or float; TOML's nan and inf are no factor or point of a reading.
    bool number(const toml::node& node, double& out, const std::string& what) {
        if (const auto* i = node.as_integer()) {
            out = static_cast<double>(i->get());
            return true;
        }
        if (const auto* f = node.as_floating_point(); f != nullptr && std::isfinite(f->get())) {
            out = f->get();
            return true;
        }
        fail(node.source(), what + " must be a finite number");
        return false;
    }

  private:
    const std::string& path_;
    std::string message_;
};

// Data byte N of the sheets sits at frame offset N + 2; the last offset is the checksum's.
void checkPlace(Checker& check, const Definition& def, const toml::table& entry, int byte,
                int width) {
    const int lastData = def.length - 4;
    if (byte >= 1 && byte + width - 1 <= lastData) return;
    const toml::node* node = entry.get("byte");
    std::string text = "byte " + std::to_string(byte);
    if (width == 2) text += " and " + std::to_string(byte + 1);
    if (width > 2)
        text = "bytes " + std::to_string(byte) + " to " + std::to_string(byte + width - 1);
    text += " outside the data of the " + std::to_string(def.length) + "-byte reply (bytes 1 to " +
            std::to_string(lastData) + "; the checksum is not data)";
    check.fail(node->source(), text);
}

// The entries of an array of tables such as [[value]]; none is fine.
const toml::array* entries(Checker& check, const toml::table& root, const char* key) {
    const toml::node* node = root.get(key);
    if (node == nullptr) return nullptr;
    const toml::array* list = node->as_array();
    // [[value]] blocks and `value = [{...}, ...]` are the same array to TOML; `value = []` is none.
    if (list != nullptr && list->empty()) return nullptr;
    if (list == nullptr || !list->is_array_of_tables()) {
        check.fail(node->source(), std::string("'") + key + "' must be written as [[" + key + "]]");
        return nullptr;
    }
    return list;
}

} // namespace

bool isCsvOwnColumn(const std::string& name) {
    return name == "Time" || name == "Clock" || name == "Run" || name == "Codes" ||
           name == "Checksum";
}

namespace {

// Value and flag names are the CSV's columns, so they are unique together and keep clear of the
// columns every CSV has.
void checkName(Checker& check, const toml::table& entry, const std::string& name) {
    const toml::node* node = entry.get("name");
    if (name.find_first_not_of(" \t") == std::string::npos)
        check.fail(node->source(),
                   name.empty() ? "'name' must not be empty" : "'name' must not be blanks only");
    if (isCsvOwnColumn(name))
        check.fail(node->source(), "the name '" + name + "' is the CSV's own column");
    if (!check.names.insert(name).second) check.fail(node->source(), "a second '" + name + "'");
}

void readTable(Checker& check, const toml::table& entry, ValueDef& value) {
    const toml::node* node = entry.get("table");
    const toml::array* points = node->as_array();
    if (points == nullptr || points->size() < 2) {
        check.fail(node->source(), "'table' must be a list of at least two [raw, value] points");
        return;
    }
    for (const toml::node& point : *points) {
        const toml::array* pair = point.as_array();
        if (pair == nullptr || pair->size() != 2) {
            check.fail(point.source(), "a table point must be [raw, value]");
            return;
        }
        double raw = 0;
        double v = 0;
        if (!check.number(*pair->get(0), raw, "a table's raw number") ||
            !check.number(*pair->get(1), v, "a table's value"))
            return;
        if (!value.table.empty() && raw <= value.table.back().first) {
            check.fail(point.source(), "table points must be in rising raw order");
            return;
        }
        value.table.emplace_back(raw, v);
    }
}

// `states`: names for raw numbers, as [value.states] or inline, `0 = "Park"`.
void readStates(Checker& check, const toml::table& entry, ValueDef& value) {
    const toml::node* node = entry.get("states");
    const toml::table* states = node->as_table();
    if (states == nullptr) {
        check.fail(node->source(), "'states' must be a table of raw numbers and their names");
        return;
    }
    for (const auto& [key, name] : *states) {
        const std::string text(key.str());
        // Decimal ("010" is ten, not octal's eight), or 0x hexadecimal and 0b binary as the
        // sheets' bit patterns are written.
        const bool hex = text.starts_with("0x") || text.starts_with("0X");
        const bool binary = text.starts_with("0b") || text.starts_with("0B");
        const char* digits = text.c_str() + (hex || binary ? 2 : 0);
        char* end = nullptr;
        errno = 0;
        const long long raw = std::strtoll(digits, &end, hex ? 16 : binary ? 2 : 10);
        if (*digits == '\0' || *end != '\0' || errno != 0 || ((hex || binary) && *digits == '-')) {
            check.fail(key.source(), "a state's key must be a raw number, not '" + text + "'");
            return;
        }
        const auto* s = name.as_string();
        if (s == nullptr || s->get().empty()) {
            check.fail(name.source(), "the state of raw " + text + " must be a name in quotes");
            return;
        }
        for (const auto& [other, unused] : value.states)
            if (other == raw) {
                check.fail(key.source(), "a second state for raw " + std::to_string(raw));
                return;
            }
        value.states.emplace_back(raw, s->get());
    }
    std::sort(value.states.begin(), value.states.end());
}

void readOrder(Checker& check, const toml::table& entry, ValueDef& value) {
    const toml::node* node = entry.get("order");
    if (node == nullptr) return;
    std::string order;
    check.text(entry, "order", order, false, entry.source());
    if (check.failed()) return;
    if (order != "high-first" && order != "low-first")
        check.fail(node->source(), "'order' must be \"high-first\" or \"low-first\"");
    else if (value.bits == 8)
        check.fail(node->source(), "'order' is for values of 16, 24 or 32 bits");
    value.lowFirst = order == "low-first";
}

void readMask(Checker& check, const toml::table& entry, ValueDef& value) {
    const toml::node* node = entry.get("mask");
    if (node == nullptr) return;
    const long long widest = value.bits == 32 ? 0xFFFFFFFFll : (1ll << value.bits) - 1;
    const auto* i = node->as_integer();
    if (i == nullptr || i->get() < 1 || i->get() > widest) {
        check.fail(node->source(), "'mask' must be a number of 1 to " + std::to_string(widest) +
                                       " for a value of " + std::to_string(value.bits) + " bits");
        return;
    }
    value.mask = static_cast<unsigned>(i->get());
    value.maskShift = std::countr_zero(value.mask);
    value.maskBits = static_cast<int>(std::bit_width(value.mask >> value.maskShift));
}

// Every raw number the value's bytes can hold must give a finite value: `scale = 1e308` on 16
// bits would write "inf". The formula is straight in the raw number (or in divide / raw), so its
// extremes are at the ends of the raw range and, with divide, at the raw numbers next to 0; a
// table's values lie between its points, which are finite.
void checkFinite(Checker& check, const toml::table& entry, const ValueDef& value) {
    const int width = value.mask != 0 ? value.maskBits : value.bits;
    const double low = value.isSigned ? -std::ldexp(1.0, width - 1) : 0.0;
    const double high =
        value.isSigned ? std::ldexp(1.0, width - 1) - 1 : std::ldexp(1.0, width) - 1;
    for (const double raw : {low, high, -1.0, 1.0}) {
        if (raw < low || raw > high || (raw == 0 && value.divide != 0)) continue;
        const double divided = value.divide != 0 ? value.divide / raw : raw;
        // Stored, so an x87 unit's wider register is rounded to the double decoding makes.
        const volatile double v = value.table.empty() ? divided * value.scale + value.add : 0.0;
        if (std::isfinite(v)) continue;
        const toml::node* blamed = entry.get("scale");
        if (blamed == nullptr) blamed = entry.get("divide");
        if (blamed == nullptr) blamed = entry.get("add");
        char number[32];
        std::snprintf(number, sizeof number, "%.0f", raw);
        check.fail(blamed != nullptr ? blamed->source() : entry.source(),
                   std::string("the value of the raw number ") + number +
                       " is beyond any number (infinite): a smaller 'scale' or 'add'");
        return;
    }
}

std::string warning(const std::string& path, const toml::table& entry, const std::string& text);

std::string numberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// warn_above, critical_above, warn_below, critical_below and margin: numbers in the value's own
// units. The critical band lies beyond the warning one, and the bands above beyond those below,
// or an alarm could never clear; one beyond anything the value can read is allowed (a gauge of
// another car's sender) but said.
void readBands(Checker& check, Definition& def, const toml::table& entry, ValueDef& value) {
    Bands& b = value.bands;
    const std::pair<const char*, double*> keys[] = {{"warn_above", &b.warnAbove},
                                                    {"critical_above", &b.criticalAbove},
                                                    {"warn_below", &b.warnBelow},
                                                    {"critical_below", &b.criticalBelow},
                                                    {"margin", &b.margin}};
    for (const auto& [key, out] : keys)
        if (const toml::node* node = entry.get(key))
            check.number(*node, *out, std::string("'") + key + "'");
    if (check.failed()) return;
    const auto order = [&](double low, const char* lowKey, double high, const char* highKey) {
        if (std::isnan(low) || std::isnan(high) || low < high) return;
        check.fail(entry.get(highKey)->source(), std::string("'") + highKey + "' must be above '" +
                                                     lowKey + "' (" + numberText(low) + ")");
    };
    order(b.warnAbove, "warn_above", b.criticalAbove, "critical_above");
    order(b.criticalBelow, "critical_below", b.warnBelow, "warn_below");
    order(b.warnBelow, "warn_below", b.warnAbove, "warn_above");
    order(b.criticalBelow, "critical_below", b.criticalAbove, "critical_above");
    order(b.warnBelow, "warn_below", b.criticalAbove, "critical_above");
    order(b.criticalBelow, "critical_below", b.warnAbove, "warn_above");
    if (!std::isnan(b.margin) && b.margin <= 0)
        check.fail(entry.get("margin")->source(), "'margin' must be above 0");
    if (check.failed()) return;
    if (!std::isnan(b.margin) && std::isnan(b.warnAbove) && std::isnan(b.criticalAbove) &&
        std::isnan(b.warnBelow) && std::isnan(b.criticalBelow))
        def.warnings.push_back(warning(def.path, entry,
                                       "value '" + value.name +
                                           "' has a 'margin' but no band (warn_above, "
                                           "critical_above, warn_below, critical_below)"));
    double low = 0, high = 0;
    if (!valueRange(value, low, high)) return;
    for (const auto& [key, out] : keys) {
        if (out == &b.margin || std::isnan(*out) || (*out >= low && *out <= high)) continue;
        def.warnings.push_back(warning(def.path, entry,
                                       "value '" + value.name + "': " + key + " " +
                                           numberText(*out) + " is beyond what it reads (" +
                                           numberText(low) + " to " + numberText(high) + ")"));
    }
}

void readValue(Checker& check, Definition& def, const toml::table& entry) {
    check.onlyKnownKeys(entry,
                        {"name", "byte", "bits", "order", "signed", "mask", "divide", "scale",
                         "add", "table", "states", "units", "decimals", "warn_above",
                         "critical_above", "warn_below", "critical_below", "margin"},
                        "[[value]]");
    ValueDef value;
    check.text(entry, "name", value.name, true, entry.source());
    check.integer(entry, "byte", value.byte, -1000000, 1000000, true, entry.source());
    check.integer(entry, "bits", value.bits, INT_MIN, INT_MAX, false, entry.source());
    check.boolean(entry, "signed", value.isSigned);
    check.text(entry, "units", value.units, false, entry.source());
    check.integer(entry, "decimals", value.decimals, 0, kDecimalsMax, false, entry.source());
    if (check.failed()) return;
    checkName(check, entry, value.name);
    if (value.bits != 8 && value.bits != 16 && value.bits != 24 && value.bits != 32)
        check.fail(entry.get("bits")->source(), "'bits' must be 8, 16, 24 or 32");
    if (check.failed()) return;
    checkPlace(check, def, entry, value.byte, value.bits / 8);
    readOrder(check, entry, value);
    readMask(check, entry, value);

    const toml::node* scale = entry.get("scale");
    const toml::node* add = entry.get("add");
    const toml::node* divide = entry.get("divide");
    if (entry.get("table") != nullptr) {
        if (scale != nullptr || add != nullptr) {
            check.fail((scale != nullptr ? scale : add)->source(),
                       "a value has either a table or scale and add, not both");
            return;
        }
        if (divide != nullptr) {
            check.fail(divide->source(), "a value has either a table or divide, not both");
            return;
        }
        readTable(check, entry, value);
    }
    if (scale != nullptr) check.number(*scale, value.scale, "'scale'");
    if (add != nullptr) check.number(*add, value.add, "'add'");
    if (divide != nullptr && check.number(*divide, value.divide, "'divide'") && value.divide == 0)
        check.fail(divide->source(), "'divide' must not be 0");
    if (entry.get("states") != nullptr) readStates(check, entry, value);
    if (!check.failed()) checkFinite(check, entry, value);
    if (!check.failed()) readBands(check, def, entry, value);
    value.longWay = value.bits > 16 || value.lowFirst || value.mask != 0 || value.divide != 0;
    def.values.push_back(std::move(value));
}

void readText(Checker& check, Definition& def, const toml::table& entry) {
    check.onlyKnownKeys(entry, {"name", "byte", "length"}, "[[text]]");
    TextDef text;
    check.text(entry, "name", text.name, true, entry.source());
    check.integer(entry, "byte", text.byte, -1000000, 1000000, true, entry.source());
    check.integer(entry, "length", text.length, 1, kLogBytesMax, true, entry.source());
    if (check.failed()) return;
    checkName(check, entry, text.name);
    checkPlace(check, def, entry, text.byte, text.length);
    def.texts.push_back(std::move(text));
}

void readCover(Checker& check, Definition& def, const toml::table& entry) {
    check.onlyKnownKeys(entry, {"years", "cars", "engine", "transmission", "ecu", "prom", "names"},
                        "[[covers]]");
    Cover cover;
    check.text(entry, "years", cover.years, false, entry.source());
    check.text(entry, "cars", cover.cars, false, entry.source());
    check.text(entry, "engine", cover.engine, false, entry.source());
    check.text(entry, "transmission", cover.transmission, false, entry.source());
    check.text(entry, "ecu", cover.ecu, false, entry.source());
    check.text(entry, "prom", cover.prom, false, entry.source());
    if (const toml::node* names = entry.get("names")) {
        const toml::array* list = names->as_array();
        if (list == nullptr) {
            check.fail(names->source(), "'names' must be a list of names in quotes");
            return;
        }
        for (const toml::node& name : *list) {
            const auto* text = name.as_string();
            if (text == nullptr || text->get().empty()) {
                check.fail(name.source(), "each of 'names' must be a name in quotes");
                return;
            }
            cover.names.push_back(text->get());
        }
    }
    def.covers.push_back(std::move(cover));
}

// A warning line with its place, as a refusal would say it.
std::string warning(const std::string& path, const toml::table& entry, const std::string& text) {
    std::ostringstream out;
    out << path;
    if (entry.source().begin)
        out << ':' << entry.source().begin.line << ':' << entry.source().begin.column;
    out << ": warning: " << text;
    return oneLine(out.str());
}

std::string warning(const std::string& path, const toml::table& entry, const std::string& text);

void readFlag(Checker& check, Definition& def, const toml::table& entry) {
    check.onlyKnownKeys(entry, {"name", "byte", "bit", "invert"}, "[[flag]]");
    FlagDef flag;
    check.text(entry, "name", flag.name, true, entry.source());
    check.integer(entry, "byte", flag.byte, -1000000, 1000000, true, entry.source());
    check.integer(entry, "bit", flag.bit, 0, 7, true, entry.source());
    check.boolean(entry, "invert", flag.invert);
    if (check.failed()) return;
    checkName(check, entry, flag.name);
    checkPlace(check, def, entry, flag.byte, 1);
    if (const auto [first, added] = check.flagOnBit.emplace(flag.byte * 8 + flag.bit, flag.name);
        !added)
        def.warnings.push_back(
            warning(def.path, entry,
                    "flag '" + flag.name + "' is on byte " + std::to_string(flag.byte) + " bit " +
                        std::to_string(flag.bit) + ", as '" + first->second + "' is"));
    def.flags.push_back(std::move(flag));
}

void readCode(Checker& check, Definition& def, const toml::table& entry) {
    check.onlyKnownKeys(entry, {"number", "text", "byte", "bit"}, "[[code]]");
    CodeDef code;
    // A number as the lamp flashes it, or a text where the sheet numbers codes so ("P0155").
    if (const toml::node* number = entry.get("number"); number == nullptr) {
        check.fail(entry.source(), "'number' is required");
    } else if (const auto* text = number->as_string()) {
        code.number = text->get();
        if (code.number.empty()) check.fail(number->source(), "'number' must not be empty");
    } else {
        int n = 0;
        check.integer(entry, "number", n, 0, 1000000, true, entry.source());
        code.number = std::to_string(n);
    }
    check.text(entry, "text", code.text, false, entry.source());
    check.integer(entry, "byte", code.byte, -1000000, 1000000, true, entry.source());
    check.integer(entry, "bit", code.bit, 0, 7, true, entry.source());
    if (check.failed()) return;
    checkPlace(check, def, entry, code.byte, 1);
    if (const auto [first, added] = check.codeOnBit.emplace(code.byte * 8 + code.bit, code.number);
        !added)
        def.warnings.push_back(
            warning(def.path, entry,
                    "code " + code.number + " is on byte " + std::to_string(code.byte) + " bit " +
                        std::to_string(code.bit) + ", as code " + first->second + " is"));
    def.codes.push_back(std::move(code));
}

// [plot] panels = [...] or [watch] values = [...]: a table of that one key, a list of the names of
// values (and flags, where `flags` is set), each once.
void readNameList(Checker& check, const Definition& def, const toml::table& root, const char* table,
                  const char* key, bool flags, std::vector<std::string>& out) {
    const toml::node* node = root.get(table);
    if (node == nullptr) return;
    const toml::table* entry = node->as_table();
    if (entry == nullptr) {
        check.fail(node->source(), std::string("'") + table + "' must be a table: [" + table + "]");
        return;
    }
    const std::string what = std::string("[") + table + "]";
    check.onlyKnownKeys(*entry, {key}, what.c_str());
    const toml::node* listNode = entry->get(key);
    if (check.failed() || listNode == nullptr) return;
    const toml::array* list = listNode->as_array();
    if (list == nullptr || list->empty()) {
        check.fail(listNode->source(),
                   std::string("'") + key + "' must be a list of names, [\"RPM\", ...]");
        return;
    }
    for (const toml::node& item : *list) {
        const auto* name = item.as_string();
        if (name == nullptr) {
            check.fail(item.source(), std::string("'") + key + "' holds names: strings");
            return;
        }
        const int column = columnIndex(def, name->get());
        const bool isValue = column >= 0 && column < static_cast<int>(def.values.size());
        const bool isFlag = column >= static_cast<int>(def.values.size()) &&
                            column < static_cast<int>(def.values.size() + def.flags.size());
        if (!isValue && !(flags && isFlag)) {
            check.fail(item.source(),
                       (isFlag ? "'" + name->get() +
                                     "' is a flag: watch shows the flags on lines "
                                     "of their own; name values"
                               : "no " + std::string(flags ? "value or flag" : "value") + " '" +
                                     name->get() + "' in this definition"));
            return;
        }
        for (const std::string& earlier : out)
            if (earlier == name->get()) {
                check.fail(item.source(), "'" + name->get() + "' a second time");
                return;
            }
        out.push_back(name->get());
    }
}

// The place of the first character beyond ASCII outside a string or comment, if any: TOML has
// them nowhere else.
bool nonAsciiOutsideStrings(std::string_view text, int& line, int& column) {
    constexpr std::string_view kMultiBasic = "\"\"\"";
    constexpr std::string_view kMultiLiteral = "'''";
    enum class In { Text, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Text;
    line = 1;
    column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Columns count characters, as the parser's do, not the bytes of UTF-8.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
        const std::string_view rest = text.substr(i);
        // Skips the rest of a three-quote delimiter.
        auto skipTwo = [&] {
            i += 2;
            column += 2;
        };
        if (c == '\n') {
            if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Text;
            ++line;
            column = 0;
            continue;
        }
        switch (in) {
        case In::Text:
            if (static_cast<unsigned char>(c) >= 0x80) return true;
            if (c == '#') {
                in = In::Comment;
            } else if (rest.starts_with(kMultiBasic) || rest.starts_with(kMultiLiteral)) {
                in = c == '"' ? In::MultiBasic : In::MultiLiteral;
                skipTwo();
            } else if (c == '"') {
                in = In::Basic;
            } else if (c == '\'') {
                in = In::Literal;
            }
            break;
        case In::Basic:
        case In::MultiBasic:
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                ++i; // an escaped character, a quote included
                ++column;
            } else if (in == In::Basic && c == '"') {
                in = In::Text;
            } else if (in == In::MultiBasic && rest.starts_with(kMultiBasic)) {
                in = In::Text;
                skipTwo();
            }
            break;
        case In::Literal:
            if (c == '\'') in = In::Text;
            break;
        case In::MultiLiteral:
            if (rest.starts_with(kMultiLiteral)) {
                in = In::Text;
                skipTwo();
            }
            break;
        case In::Comment:
            break;
        }
    }
    return false;
}

// The place of the first byte that is not UTF-8, if any: TOML files are UTF-8 text.
bool notUtf8(std::string_view text, int& line, int& column) {
    line = 1;
    column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        ++column;
        if (lead == '\n') {
            ++line;
            column = 0;
        }
        if (lead < 0x80) continue;
        // The continuation bytes a lead byte wants, and the range the first of them must be in
        // (no overlong forms, no surrogates, nothing past U+10FFFF).
        std::size_t more = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return true;
        }
        if (i + more >= text.size()) return true;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return true;
        }
        i += more;
    }
    return false;
}

// The text with each character beyond ASCII made one 'x': lines and columns stay where they were.
std::string asciiOnly(std::string_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            ascii += c;
        else if ((byte & 0xC0) != 0x80)
            ascii += 'x';
    }
    return ascii;
}

// Line `number` (from 1) of `text`, without its line end; "" past the end.
std::string_view lineOf(std::string_view text, std::size_t number) {
    std::size_t start = 0;
    for (std::size_t n = 1; n < number && start != std::string_view::npos; ++n) {
        start = text.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start > text.size()) return {};
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of `key = value` on a line, if it is hex digits with a letter among them, as sheets
// write bytes ("F4", "0F4", "F4h"): TOML reads "F4" as a misspelt false.
std::string hexLookingValue(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "";
    std::string_view value = trimmed(line.substr(equals + 1));
    if (const std::size_t comment = value.find('#'); comment != std::string_view::npos)
        value = trimmed(value.substr(0, comment));
    if (!value.empty() && (value.back() == 'h' || value.back() == 'H')) value.remove_suffix(1);
    bool letter = false;
    for (const char c : value) {
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !hexLetter) return "";
        letter = letter || hexLetter;
    }
    return letter ? std::string(value) : "";
}

// A parse error as one line: FILE:LINE:COLUMN: what, with a hint where the fault is a common slip.
std::string parseFault(const std::string& path, std::string_view text,
                       const toml::parse_error& fault) {
    std::size_t line = fault.source().begin.line;
    std::size_t column = fault.source().begin.column;
    std::string what(fault.description());
    // "[value]" for "[[value]]" is found only at the next [[value]], which the parser then calls
    // a redefinition: said at the single table's own header instead.
    constexpr std::string_view kTableAsArray = "cannot redefine existing table '";
    if (const std::size_t at = what.find(kTableAsArray); at != std::string::npos) {
        const std::size_t begin = at + kTableAsArray.size();
        const std::string name = what.substr(begin, what.find('\'', begin) - begin);
        for (std::size_t n = 1; n < line; ++n) {
            const std::string_view header = trimmed(lineOf(text, n));
            if (header.size() < 2 || header.front() != '[' || header[1] == '[') continue;
            const std::size_t close = header.find(']');
            if (close == std::string_view::npos || trimmed(header.substr(1, close - 1)) != name)
                continue;
            what = "[" + name + "] makes one table of '" + name + "', and line " +
                   std::to_string(line) + " another of the list: write [[" + name + "]] here";
            line = n;
            column = 1;
            break;
        }
    } else if (const std::size_t array = what.find("cannot redefine existing array '");
               array != std::string::npos) {
        const std::size_t begin = array + 32;
        const std::string name = what.substr(begin, what.find('\'', begin) - begin);
        what += ": write [[" + name + "]] for each of them";
    } else if (const std::string hex = hexLookingValue(lineOf(text, line)); !hex.empty()) {
        what += "; a number in hexadecimal is written 0x" + hex;
    }
    std::ostringstream message;
    message << path << ':' << line << ':' << column << ": " << what;
    return oneLine(message.str());
}

// A stream's reply has at most 169 data bytes: thousands of entries at the very most, a few
// hundred kilobytes. The parser holds a file's every key in memory many times over (a 100 MB file
// took gigabytes), so a file beyond this is refused before it is parsed.
constexpr std::size_t kDefinitionBytesMax = std::size_t{8} << 20;

bool readWhole(const std::string& path, std::string& text, std::string& error) {
    // A folder opens for reading on some systems and reads as nothing, as an empty file does.
    if (std::filesystem::is_directory(path)) {
        error = path + ": cannot read: " + std::strerror(EISDIR);
        return false;
    }
    std::FILE* in = openFile(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    text.clear();
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0 && text.size() <= kDefinitionBytesMax)
        text.append(block, got);
    if (text.size() > kDefinitionBytesMax) {
        std::fclose(in);
        error = path + ": larger than any definition (" +
                std::to_string(kDefinitionBytesMax >> 20) + " MiB a definition can be at most)";
        return false;
    }
    const bool failed = std::ferror(in) != 0;
    const int cause = errno;
    std::fclose(in);
    if (failed) {
        error = path + ": cannot read: " + std::strerror(cause);
        return false;
    }
    return true;
}

} // namespace

bool parseDefinition(std::string_view text, const std::string& path, Definition& out,
                     std::string& error) {
    out = Definition{};
    out.path = path;
    // toml++ 3.3 meets some characters beyond ASCII with undefined behaviour where it looks for
    // whitespace (a case its tables leave out), on paths that only text which is no TOML takes.
    // So the text is parsed first with each of them made an 'x', and a fault is said from that
    // parse, at the same place. Only good TOML whose characters beyond ASCII are all in strings
    // and comments reaches the parser as it stands.
    int line = 0;
    int column = 0;
    if (notUtf8(text, line, column)) {
        error = oneLine(path + ':' + std::to_string(line) + ':' + std::to_string(column) +
                        ": not UTF-8 text");
        return false;
    }
    if (nonAsciiOutsideStrings(text, line, column)) {
        error = oneLine(path + ':' + std::to_string(line) + ':' + std::to_string(column) +
                        ": a character beyond ASCII outside a string or comment");
        return false;
    }
    if (const toml::parse_result ascii = toml::parse(asciiOnly(text), path); !ascii) {
        error = parseFault(path, text, ascii.error());
        return false;
    }
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        error = parseFault(path, text, parsed.error());
        return false;
    }
    const toml::table& root = parsed.table();
    const toml::source_region top{}; // a missing key has no place of its own

    Checker check(path);
    check.onlyKnownKeys(root,
                        {"name", "source", "request", "id", "mode", "length", "covers", "value",
                         "flag", "text", "code", "plot", "watch"},
                        "the definition");
    check.text(root, "name", out.name, true, top);
    check.text(root, "source", out.source, false, top);
    check.text(root, "request", out.request, false, top);
    check.integer(root, "id", out.id, 0, 255, true, top);
    check.integer(root, "mode", out.mode, 0, 255, true, top);
    // The id, length byte, mode and checksum at least; at most what a length byte can announce.
    check.integer(root, "length", out.length, 4, FRAME_LENGTH_MAX, true, top);
    if (check.failed()) {
        error = check.message();
        return false;
    }

    const toml::array* values = entries(check, root, "value");
    const toml::array* flags = entries(check, root, "flag");
    const toml::array* texts = entries(check, root, "text");
    const toml::array* codes = entries(check, root, "code");
    const toml::array* covers = entries(check, root, "covers");
    if (covers != nullptr)
        for (const toml::node& entry : *covers)
            if (!check.failed()) readCover(check, out, *entry.as_table());
    if (values != nullptr)
        for (const toml::node& entry : *values)
            if (!check.failed()) readValue(check, out, *entry.as_table());
    if (flags != nullptr)
        for (const toml::node& entry : *flags)
            if (!check.failed()) readFlag(check, out, *entry.as_table());
    if (texts != nullptr)
        for (const toml::node& entry : *texts)
            if (!check.failed()) readText(check, out, *entry.as_table());
    if (codes != nullptr)
        for (const toml::node& entry : *codes)
            if (!check.failed()) readCode(check, out, *entry.as_table());
    if (!check.failed()) readNameList(check, out, root, "plot", "panels", true, out.plotPanels);
    if (!check.failed()) readNameList(check, out, root, "watch", "values", false, out.watchValues);
    if (!check.failed() && out.values.empty() && out.flags.empty() && out.texts.empty() &&
        out.codes.empty())
        check.fail(top, "nothing to decode: no [[value]], [[flag]], [[text]] or [[code]]");
    if (check.failed()) {
        error = check.message();
        return false;
    }
    return true;
}

bool loadDefinition(const std::string& path, Definition& out, std::string& error) {
    std::string text;
    if (!readWhole(path, text, error)) return false;
    return parseDefinition(text, path, out, error);
}

int columnIndex(const Definition& def, const std::string& name) {
    for (std::size_t i = 0; i < def.values.size(); ++i)
        if (def.values[i].name == name) return static_cast<int>(i);
    for (std::size_t i = 0; i < def.flags.size(); ++i)
        if (def.flags[i].name == name) return static_cast<int>(def.values.size() + i);
    return -1;
}

int findColumn(const Definition& def, const std::string& name, std::string& error) {
    if (const int exact = columnIndex(def, name); exact >= 0) return exact;
    // "RPM, MAP": the blanks around a name in a list are the list's, not the name's.
    const std::size_t first = name.find_first_not_of(" \t");
    const std::string bare = first == std::string::npos
                                 ? ""
                                 : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (const int trimmed = columnIndex(def, bare); trimmed >= 0) return trimmed;
    error = "no value or flag '" + name + "' in " + def.path;
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string wanted = lower(bare);
    std::vector<const std::string*> names;
    for (const ValueDef& value : def.values)
        names.push_back(&value.name);
    for (const FlagDef& flag : def.flags)
        names.push_back(&flag.name);
    for (const std::string* candidate : names)
        if (lower(*candidate) == wanted) {
            error += "; did you mean '" + *candidate + "'?";
            break;
        }
    return -1;
}
