// SPDX-License-Identifier: MIT
#include "where.h"

#include <cmath>
#include <cstdlib>

namespace {

struct Operator {
    const char* text;
    Condition::Test test;
};

// Two-character operators first, so "<=" is not read as "<" and a number "=5".
constexpr Operator kOperators[] = {
    {"<=", Condition::Test::LessEqual}, {">=", Condition::Test::GreaterEqual},
    {"==", Condition::Test::Equal},     {"!=", Condition::Test::NotEqual},
    {"<", Condition::Test::Less},       {">", Condition::Test::Greater},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isOperatorChar(char c) {
    return c == '<' || c == '>' || c == '=' || c == '!';
}

std::string trimmed(const std::string& text, std::size_t from, std::size_t to) {
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

std::string at(std::size_t index) {
    return "at character " + std::to_string(index + 1);
}

std::string shortest(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

} // namespace

double columnValue(const Definition& def, const Decoded& decoded, int column) {
    const auto values = static_cast<int>(def.values.size());
    return column < values ? decoded.values[static_cast<std::size_t>(column)]
                           : decoded.flags[static_cast<std::size_t>(column - values)];
}

bool parseCondition(const Definition& def, const std::string& text, Condition& out,
                    std::string& why) {
    out = Condition{};
    const auto fail = [&](const std::string& what) {
        why = "--where '" + text + "': " + what;
        return false;
    };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negated = false;
    if (i < text.size() && text[i] == '!') {
        negated = true;
        ++i;
        while (i < text.size() && isBlank(text[i]))
            ++i;
    }
    // The name: quoted, or everything up to the operator.
    std::string name;
    std::size_t nameAt = i;
    if (i < text.size() && text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string::npos) return fail("the quote " + at(i) + " is never closed");
        name = text.substr(i + 1, close - i - 1);
        i = close + 1;
        while (i < text.size() && isBlank(text[i]))
            ++i;
    } else {
        std::size_t end = i;
        while (end < text.size() && !isOperatorChar(text[end]))
            ++end;
        name = trimmed(text, i, end);
        i = end;
    }
    if (name.empty()) return fail("a value or flag name is wanted " + at(nameAt));
    std::string unknown;
    out.column = findColumn(def, name, unknown);
    if (out.column < 0) return fail(unknown);
    const bool isFlag = out.column >= static_cast<int>(def.values.size());

    if (i == text.size()) {
        if (!isFlag)
            return fail("'" + name + "' is a value, not a flag: compare it with a number, as in '" +
                        name + ">0'");
        out.test = negated ? Condition::Test::FlagClear : Condition::Test::FlagSet;
        out.text = negated ? "!" : "";
        out.text += name;
        return true;
    }
    if (negated) return fail("'!' negates a flag, not a comparison (" + at(i) + ")");
    const Operator* op = nullptr;
    for (const Operator& candidate : kOperators)
        if (text.compare(i, std::char_traits<char>::length(candidate.text), candidate.text) == 0) {
            op = &candidate;
            break;
        }
    if (op == nullptr) {
        std::string what = "'";
        what += text[i];
        what += "' " + at(i) + " is no comparison: < <= > >= == != are";
        return fail(what);
    }
    out.test = op->test;
    i += std::char_traits<char>::length(op->text);
    const std::size_t numberAt = i;
    const std::string number = trimmed(text, i, text.size());
    char* end = nullptr;
    out.number = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || !std::isfinite(out.number)) {
        std::size_t shown = numberAt;
        while (shown < text.size() && isBlank(text[shown]))
            ++shown;
        return fail("a number is wanted after '" + std::string(op->text) + "' " + at(shown) +
                    (number.empty() ? "" : ", not '" + number + "'"));
    }
    if (!isFlag)
        out.rounding = std::pow(10.0, def.values[static_cast<std::size_t>(out.column)].decimals);
    out.text = name + " " + op->text + " " + shortest(out.number);
    return true;
}

namespace {

bool meets(const Condition& c, const Definition& def, const Decoded& decoded) {
    double v = columnValue(def, decoded, c.column);
    // A reply without the value (a quotient of a raw 0) meets no condition on it.
    if (std::isnan(v)) return false;
    if (c.rounding > 0) v = std::round(v * c.rounding) / c.rounding;
    switch (c.test) {
    case Condition::Test::FlagSet:
        return v != 0;
    case Condition::Test::FlagClear:
        return v == 0;
    case Condition::Test::Less:
        return v < c.number;
    case Condition::Test::LessEqual:
        return v <= c.number;
    case Condition::Test::Greater:
        return v > c.number;
    case Condition::Test::GreaterEqual:
        return v >= c.number;
    case Condition::Test::Equal:
        return v == c.number;
    case Condition::Test::NotEqual:
        return v != c.number;
    }
    return false;
}

} // namespace

bool meetsAll(const std::vector<Condition>& conditions, const Definition& def,
              const Decoded& decoded) {
    for (const Condition& c : conditions)
        if (!meets(c, def, decoded)) return false;
    return true;
}

bool meetsAll(const std::vector<Condition>& conditions, const Definition& def,
              const Decoded& decoded, ConditionTally& tally) {
    if (conditions.empty()) return true;
    tally.met.resize(conditions.size());
    ++tally.replies;
    // Each one judged, not only up to the first that fails: the count of each is what names
    // the one that left nothing.
    bool all = true;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const bool held = meets(conditions[i], def, decoded);
        tally.met[i] += held;
        all = all && held;
    }
    tally.metAll += all;
    return all;
}

std::string nothingMetText(const std::vector<Condition>& conditions, const ConditionTally& tally) {
    if (conditions.empty() || tally.replies == 0 || tally.metAll > 0) return "";
    const std::string of =
        " (of " + std::to_string(tally.replies) + (tally.replies == 1 ? " reply)" : " replies)");
    if (conditions.size() == 1) return "no reply met --where \"" + conditions[0].text + "\"" + of;
    std::string text = "no reply met every --where" + of + ":";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const long met = i < tally.met.size() ? tally.met[i] : 0;
        text += (i == 0 ? " \"" : ", \"") + conditions[i].text + "\" " +
                (met == 0 ? std::string("none") : "met " + std::to_string(met));
    }
    return text;
}

std::string conditionsText(const std::vector<Condition>& conditions) {
    std::string text;
    for (const Condition& c : conditions)
        text += (text.empty() ? "where " : ", ") + c.text;
    return text;
}
