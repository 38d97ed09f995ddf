// SPDX-License-Identifier: MIT
#include "sheet_draft.h"

#include "definition.h"
#include "log_reader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

struct Line {
    int number = 0; // 1-based, in the sheet
    std::string text;
    int indent = 0;
    std::string body; // without the indent, the change mark '*' and the trailing blanks
};

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1])))
        --to;
    return std::string(text.substr(from, to - from));
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

std::vector<Line> splitLines(std::string_view sheet) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t at = 0;
    while (at <= sheet.size()) {
        std::size_t end = sheet.find('\n', at);
        if (end == std::string_view::npos) end = sheet.size();
        std::string text(sheet.substr(at, end - at));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line;
        line.number = ++number;
        // Some copies carry the reader's own notes in tab-separated columns after the sheet's text.
        line.text = text;
        const std::size_t tab = text.find('\t');
        std::string sheetPart = tab == std::string::npos ? text : text.substr(0, tab);
        std::size_t lead = 0;
        while (lead < sheetPart.size() && (sheetPart[lead] == ' ' || sheetPart[lead] == '*'))
            ++lead;
        line.indent = static_cast<int>(lead);
        line.body = trim(std::string_view(sheetPart).substr(lead));
        // Page directives of the text formatter the sheets were kept in.
        if (line.body.rfind("..", 0) == 0) {
            const std::size_t space = line.body.find(' ');
            line.body = space == std::string::npos ? "" : trim(line.body.substr(space));
        }
        lines.push_back(line);
        if (end == sheet.size()) break;
        at = end + 1;
    }
    return lines;
}

// Columns are set apart by two blanks or more; single blanks belong to the words.
std::vector<std::string> columns(std::string_view body) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < body.size()) {
        while (at < body.size() && body[at] == ' ')
            ++at;
        if (at >= body.size()) break;
        std::size_t end = body.find("  ", at);
        if (end == std::string_view::npos) end = body.size();
        out.push_back(trim(body.substr(at, end - at)));
        at = end;
    }
    return out;
}

// The columns' words with one blank between them.
std::string joined(std::string_view text) {
    std::string out;
    for (const std::string& column : columns(text))
        out += (out.empty() ? "" : " ") + column;
    return out;
}

bool readInt(std::string_view text, int& out, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    const std::string s(text);
    const long n = std::strtol(s.c_str(), &end, base);
    if (*end != '\0' || n < 0 || n > 100000) return false;
    out = static_cast<int>(n);
    return true;
}

// "$F4" after an '=' on a header line.
bool hexAfterEquals(const std::string& body, int& out) {
    const std::size_t dollar = body.find('$', body.find('='));
    if (body.find('=') == std::string::npos || dollar == std::string::npos) return false;
    std::size_t end = dollar + 1;
    while (end < body.size() && std::isxdigit(static_cast<unsigned char>(body[end])))
        ++end;
    return readInt(std::string_view(body).substr(dollar + 1, end - dollar - 1), out, 16);
}

// The last whole number on a line ("NUMBER OF DATA WORDS - 60").
bool lastNumber(const std::string& body, int& out) {
    std::size_t end = body.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(body[end - 1])))
        --end;
    std::size_t from = end;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(body[from - 1])))
        --from;
    return from < end && readInt(std::string_view(body).substr(from, end - from), out);
}

// ---- Formulas --------------------------------------------------------------------------------

// a*N + b, where N is the word's raw number (its pair's as MSB*256 + LSB when 16 bits), or, once
// N has been divided into, k/N * s + t.
struct Form {
    bool reciprocal = false;
    double n = 0, msb = 0, lsb = 0, c = 0; // linear: n*N + msb*MSB + lsb*LSB + c
    double k = 0, s = 1, t = 0;            // reciprocal
    bool constant() const { return !reciprocal && n == 0 && msb == 0 && lsb == 0; }
};

class FormulaParser {
  public:
    FormulaParser(std::string_view text, std::string variable)
        : text_(text), variable_(std::move(variable)) {}

    bool parse(Form& out) {
        if (!expression(out)) return false;
        skipBlanks();
        return at_ == text_.size();
    }

  private:
    std::string_view text_;
    std::string variable_; // the name standing for N ("N", or "RPM" in "N = RPM / 25")
    std::size_t at_ = 0;
    int depth_ = 0; // brackets open; a sheet's formula nests two or three, a hostile file more

    void skipBlanks() {
        while (at_ < text_.size() && text_[at_] == ' ')
            ++at_;
    }
    char peek() {
        skipBlanks();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    static bool add(Form& a, const Form& b, double sign) {
        if (!a.reciprocal && !b.reciprocal) {
            a.n += sign * b.n;
            a.msb += sign * b.msb;
            a.lsb += sign * b.lsb;
            a.c += sign * b.c;
            return true;
        }
        if (a.reciprocal && b.constant()) {
            a.t += sign * b.c;
            return true;
        }
        if (b.reciprocal && a.constant() && sign > 0) {
            const double c = a.c;
            a = b;
            a.t += c;
            return true;
        }
        return false;
    }

    static bool multiply(Form& a, const Form& b) {
        if (b.constant()) {
            const double f = b.c;
            if (a.reciprocal) {
                a.s *= f;
                a.t *= f;
            } else {
                a.n *= f, a.msb *= f, a.lsb *= f, a.c *= f;
            }
            return true;
        }
        if (a.constant()) {
            Form copy = b;
            return multiply(copy, a) && (a = copy, true);
        }
        return false;
    }

    static bool divide(Form& a, const Form& b) {
        if (b.constant()) {
            if (b.c == 0) return false;
            Form inverse;
            inverse.c = 1 / b.c;
            return multiply(a, inverse);
        }
        // constant / (m*N): k/N with k = constant/m.
        if (a.constant() && !b.reciprocal && b.msb == 0 && b.lsb == 0 && b.c == 0 && b.n != 0) {
            const double numerator = a.c;
            a = Form{};
            a.reciprocal = true;
            a.k = numerator / b.n;
            return true;
        }
        return false;
    }

    bool expression(Form& out) {
        if (!term(out)) return false;
        for (;;) {
            const char op = peek();
            if (op != '+' && op != '-') return true;
            ++at_;
            Form right;
            if (!term(right) || !add(out, right, op == '+' ? 1 : -1)) return false;
        }
    }

    bool term(Form& out) {
        if (!unary(out)) return false;
        for (;;) {
            const char op = peek();
            if (op == '*' || op == '/') {
                ++at_;
                Form right;
                if (!unary(right)) return false;
                if (!(op == '*' ? multiply(out, right) : divide(out, right))) return false;
            } else if (op == '(' || std::isalpha(static_cast<unsigned char>(op)) || op == '%' ||
                       op == '.' || std::isdigit(static_cast<unsigned char>(op))) {
                // Juxtaposition multiplies: "5N", ".75N", "256MSB".
                Form right;
                if (!unary(right) || !multiply(out, right)) return false;
            } else {
                return true;
            }
        }
    }

    bool unary(Form& out) {
        if (peek() == '-') {
            if (++depth_ > 16) return false;
            ++at_;
            if (!unary(out)) return false;
            --depth_;
            Form minus;
            minus.c = -1;
            return multiply(out, minus);
        }
        return primary(out);
    }

    bool primary(Form& out) {
        const char c = peek();
        out = Form{};
        if (c == '(') {
            if (++depth_ > 16) return false;
            ++at_;
            if (!expression(out) || peek() != ')') return false;
            ++at_;
            --depth_;
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            std::size_t end = at_;
            while (end < text_.size() &&
                   (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.'))
                ++end;
            const std::string digits(text_.substr(at_, end - at_));
            char* stop = nullptr;
            out.c = std::strtod(digits.c_str(), &stop);
            if (*stop != '\0') return false;
            at_ = end;
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '%') {
            std::size_t end = at_ + 1;
            if (c != '%')
                while (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end])))
                    ++end;
            const std::string name = upper(text_.substr(at_, end - at_));
            at_ = end;
            if (name == variable_)
                out.n = 1;
            else if (name == "MSB")
                out.msb = 1;
            else if (name == "LSB")
                out.lsb = 1;
            else
                return false;
            return true;
        }
        return false;
    }
};

// Units as this project writes them, by the left side of a sheet's formula.
std::string unitsOf(const std::string& side) {
    std::string key;
    for (char c : upper(side))
        if (c != ' ') key += c;
    struct Pair {
        const char* sheet;
        const char* ours;
    };
    static const Pair kUnits[] = {
        {"DEGC", "°C"},
        {"DEGREESC", "°C"},
        {"DEGF", "°F"},
        {"DEGREESF", "°F"},
        {"RPM", "rpm"},
        {"VOLTS", "V"},
        {"VOLT", "V"},
        {"MV", "mV"},
        {"MILLIVOLTS", "mV"},
        {"MSEC", "ms"},
        {"MSECS", "ms"},
        {"MS", "ms"},
        {"KPA", "kPa"},
        {"PSI", "psi"},
        {"%", "%"},
        {"%DC", "%"},
        {"%TPS", "%"},
        {"%POS", "%"},
        {"GM/SEC", "g/s"},
        {"G/SEC", "g/s"},
        {"GRAMS/SEC", "g/s"},
        {"DEGREES", "°"},
        {"DEG", "°"},
        {"MPH", "mph"},
        {"KPH", "km/h"},
        {"KM/H", "km/h"},
        {"SECONDS", "s"},
        {"SECS", "s"},
        {"SEC", "s"},
        {"AMPS", "A"},
        {"COUNTS", "counts"},
        {"ESCCOUNTS", "counts"},
        {"A/DCOUNTS", "counts"},
    };
    for (const Pair& pair : kUnits)
        if (key == pair.sheet) return pair.ours;
    return "";
}

// One conversion read from a formula line.
struct Conversion {
    bool ok = false;
    bool isSigned = false;
    bool sixteen = false; // the formula itself speaks of MSB and LSB
    double scale = 1, add = 0, divide = 0;
    std::string units;
    int line = 0;
    std::string text; // the line as the sheet has it, for the comments
};

bool looksLikeFormula(const std::string& body) {
    const std::size_t equals = body.find('=');
    if (equals == std::string::npos) return false;
    const std::string u = upper(body);
    if (contains(u, "MSB") || contains(u, "LSB")) return true;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] != 'N') continue;
        const bool before = i == 0 || !std::isalpha(static_cast<unsigned char>(u[i - 1]));
        const bool after = i + 1 == u.size() || !std::isalpha(static_cast<unsigned char>(u[i + 1]));
        if (before && after) return true;
    }
    return false;
}

Conversion readFormula(const Line& line) {
    Conversion out;
    out.line = line.number;
    out.text = line.body;
    std::string body = line.body;
    const std::string u = upper(body);
    if (const std::size_t mark = u.find("(SIGNED)"); mark != std::string::npos) {
        out.isSigned = true;
        body = trim(body.substr(0, mark) + body.substr(mark + 8));
    }
    if (body.size() >= 2 && body.front() == '(' && body.back() == ')')
        body = trim(body.substr(1, body.size() - 2));
    const std::size_t equals = body.find('=');
    if (equals == std::string::npos || body.find('=', equals + 1) != std::string::npos) return out;
    const std::string left = trim(body.substr(0, equals));
    const std::string right = trim(body.substr(equals + 1));
    Form form;
    if (upper(left) == "N") {
        // "N = RPM / 25": the sheet says how the raw number is made; the value is its inverse.
        std::string variable;
        bool digits = false;
        for (std::size_t i = 0; i < right.size(); ++i) {
            const char c = right[i];
            if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
            if (variable.empty() && (std::isalpha(static_cast<unsigned char>(c)) || c == '%')) {
                std::size_t end = i + 1;
                if (c != '%')
                    while (end < right.size() &&
                           std::isalpha(static_cast<unsigned char>(right[end])))
                        ++end;
                variable = upper(right.substr(i, end - i));
            }
        }
        if (!digits) {
            // "N = COUNTS", "N = CELL": the raw number as it is.
            out.ok = true;
            out.units = unitsOf(right);
            return out;
        }
        if (variable.empty() || !FormulaParser(right, variable).parse(form) || form.reciprocal ||
            form.msb != 0 || form.lsb != 0 || form.n == 0)
            return out;
        out.scale = 1 / form.n;
        out.add = -form.c / form.n;
        out.units = unitsOf(variable);
        out.ok = true;
        return out;
    }
    if (!FormulaParser(right, "N").parse(form)) return out;
    out.units = unitsOf(left);
    if (form.reciprocal) {
        if (form.k == 0) return out;
        out.divide = form.k;
        out.scale = form.s;
        out.add = form.t;
        out.ok = true;
        return out;
    }
    if (form.msb != 0 || form.lsb != 0) {
        // MSB*256 + LSB scaled: one 16-bit number.
        if (form.n != 0 || std::fabs(form.msb - 256 * form.lsb) > 1e-9 * std::fabs(form.msb))
            return out;
        out.sixteen = true;
        out.scale = form.lsb;
        out.add = form.c;
        out.ok = true;
        return out;
    }
    if (form.n == 0) return out;
    out.scale = form.n;
    out.add = form.c;
    out.ok = true;
    return out;
}

// ---- The sheet's structure -------------------------------------------------------------------

enum class BitKind { Flag, Code, Unused, Unread };

struct Bit {
    int bit = 0;
    BitKind kind = BitKind::Unread;
    std::string name;   // a flag's name or a code's text
    std::string number; // a code's number as the sheet writes it
    bool numeric = false;
    Line line;
};

struct Word {
    int first = 0, last = 0; // the sheet's word numbers ("1-17" is a range)
    // A word line printed without its number ("         SPARE2   ..."): its number is taken from
    // its place between the words around it, or the line is kept as a comment.
    bool numberless = false;
    bool placed = false; // numberless, and numbered by its place
    Line line;
    std::string dataName, description;
    bool unused = false;
    std::vector<Line> formulaLines, otherLines;
    std::vector<Bit> bits;
};

struct DataList {
    int message = -1;
    int words = 0;
    int line = 0;
    std::vector<Word> entries; // in sheet order; one with `first` 0 holds lines of no word
};

struct Message {
    int number = -1;
    int replyId = -1, replyLength = -1, mode = 1;
};

// Whether a text speaks of a code's test having run or passed ("TEST PASSED", "TESTS COMPLETED
// THIS IGNITION"): such a bit is the test's state, set when all is well, and no trouble code.
bool saysATestRan(const std::string& upperText) {
    if (!contains(upperText, "TEST")) return false;
    for (const char* word : {"PASS", "COMPLETE", " RAN", " RUN", "DONE"})
        if (contains(upperText, word)) return true;
    return false;
}

Bit readBit(const Line& line) {
    Bit bit;
    bit.line = line;
    bit.bit = line.body[0] - '0';
    std::string rest = trim(line.body.substr(1));
    const std::string u = upper(rest);
    if (u.empty() || u == "N/A" || contains(u, "NOT USED")) {
        bit.kind = BitKind::Unused;
        return bit;
    }
    if (u.rfind("CODE ", 0) == 0) {
        std::size_t end = 5;
        while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[end])))
            ++end;
        bit.number = rest.substr(5, end - 5);
        // "CODE 23, MAT SENSOR LOW" in typed-out copies.
        std::string name = rest.substr(end);
        if (!name.empty() && name[0] == ',') name.erase(0, 1);
        bit.name = joined(name);
        int n = 0;
        // "012" stays a string: TOML takes no integer with a leading zero.
        bit.numeric = readInt(bit.number, n) && (bit.number.size() == 1 || bit.number[0] != '0');
        bit.kind = bit.number.empty() ? BitKind::Unread : BitKind::Code;
        if (bit.kind == BitKind::Code && saysATestRan(u)) {
            bit.kind = BitKind::Flag;
            bit.name = joined(rest);
        }
        return bit;
    }
    // OBD-II style: "P0155   BANK 2 ...", a letter and four digits.
    if (rest.size() >= 5 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
        std::isdigit(static_cast<unsigned char>(rest[1])) &&
        std::isdigit(static_cast<unsigned char>(rest[2])) &&
        std::isdigit(static_cast<unsigned char>(rest[3])) &&
        std::isdigit(static_cast<unsigned char>(rest[4])) && (rest.size() == 5 || rest[5] == ' ')) {
        bit.number = upper(rest.substr(0, 5));
        bit.name = joined(rest.substr(5));
        bit.kind = BitKind::Code;
        if (saysATestRan(u)) {
            bit.kind = BitKind::Flag;
            bit.name = joined(rest);
        }
        return bit;
    }
    if (u.rfind("1 =", 0) == 0 || u.rfind("1=", 0) == 0)
        rest = trim(rest.substr(rest.find('=') + 1));
    bit.name = rest;
    bit.kind = rest.empty() ? BitKind::Unread : BitKind::Flag;
    bit.name = joined(bit.name);
    return bit;
}

// "12", or "1-17".
bool readWordNumber(const std::string& token, int& first, int& last) {
    const std::size_t dash = token.find('-');
    if (dash == std::string::npos) {
        if (!readInt(token, first)) return false;
        last = first;
    } else if (!readInt(token.substr(0, dash), first) || !readInt(token.substr(dash + 1), last) ||
               last < first) {
        return false;
    }
    return first >= 1 && last <= 255;
}

struct Sheet {
    std::string stream;
    std::vector<std::string> usage;
    int baud = 0;
    std::vector<Message> messages;
    std::vector<DataList> lists;
};

void readHeader(const std::vector<Line>& lines, Sheet& sheet) {
    bool inUsage = false;
    Message* current = nullptr;
    bool inReply = false;
    for (const Line& line : lines) {
        const std::string u = upper(line.body);
        if (contains(u, "NUMBER OF DATA WORDS")) break;
        if (sheet.stream.empty() && contains(u, "DATA STREAM ")) {
            std::size_t at = u.find("DATA STREAM ") + 12;
            while (at < u.size() && u[at] == ' ')
                ++at;
            std::size_t end = at;
            while (end < u.size() && std::isalnum(static_cast<unsigned char>(u[end])))
                ++end;
            const std::string token = u.substr(at, end - at);
            if (token.size() >= 2 && std::isalpha(static_cast<unsigned char>(token[0])) &&
                std::isdigit(static_cast<unsigned char>(token[1])))
                sheet.stream = token;
        }
        if (contains(u, "ENGINE USAGE")) {
            inUsage = true;
            continue;
        }
        if (contains(u, "DATA PIN") || contains(u, "BAUD RATE") || contains(u, "MODE "))
            inUsage = false;
        if (inUsage && !line.body.empty()) {
            sheet.usage.push_back(joined(line.body));
        }
        if (contains(u, "BAUD RATE")) {
            int baud = 0;
            const std::size_t colon = u.find_first_of(":=");
            if (colon != std::string::npos) {
                std::size_t at = colon + 1;
                while (at < u.size() && u[at] == ' ')
                    ++at;
                std::size_t end = at;
                while (end < u.size() && std::isdigit(static_cast<unsigned char>(u[end])))
                    ++end;
                if (readInt(u.substr(at, end - at), baud)) sheet.baud = baud;
            }
        }
        if (u.rfind("MODE 1 ", 0) == 0 || u == "MODE 1") {
            sheet.messages.push_back(Message{});
            current = &sheet.messages.back();
            inReply = false;
            continue;
        }
        if (u.rfind("MODE ", 0) == 0) {
            current = nullptr;
            continue;
        }
        if (current == nullptr) continue;
        if (contains(u, "RESPOND")) inReply = true;
        int value = 0;
        if (!hexAfterEquals(line.body, value) || value > 0xFF) continue; // a byte, or a typo
        if (!inReply && (contains(u, "MESSAGE NUMBER") || u.rfind("- MESSAGE ", 0) == 0) &&
            !contains(u, "MESSAGE ID") && !contains(u, "MESSAGE LENGTH"))
            current->number = value;
        if (inReply && contains(u, "MESSAGE ID")) current->replyId = value;
        if (inReply && contains(u, "MESSAGE LENGTH")) current->replyLength = value;
        if (inReply && contains(u, "MODE")) current->mode = value;
    }
}

// A data name as the sheets write them: capitals, digits and + - _ / ., no blank.
bool looksLikeDataName(const std::string& text) {
    if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0]))) return false;
    for (const char c : text)
        if (!std::isupper(static_cast<unsigned char>(c)) &&
            !std::isdigit(static_cast<unsigned char>(c)) &&
            std::string_view("+-_/.").find(c) == std::string_view::npos)
            return false;
    return true;
}

// Numbers the words printed without one by their place: between word N-1 and N+1 it is N (first
// or last in the list likewise). One that no place tells is kept as comments, with its bits.
void placeNumberlessWords(DataList& list) {
    std::vector<Word>& entries = list.entries;
    // The nearest word each way, numbered or not: one without a number beside another leaves
    // both unplaced.
    const auto neighbour = [&](std::size_t i, int step) -> const Word* {
        for (std::size_t k = i + static_cast<std::size_t>(step); k < entries.size();
             k += static_cast<std::size_t>(step))
            if (entries[k].first > 0 || entries[k].numberless) return &entries[k];
        return nullptr;
    };
    std::vector<int> numbers(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].numberless) continue;
        const Word* before = neighbour(i, -1);
        const Word* after = neighbour(i, 1);
        if ((before != nullptr && before->numberless) || (after != nullptr && after->numberless))
            continue;
        if (before != nullptr && after != nullptr && after->first == before->last + 2)
            numbers[i] = before->last + 1;
        else if (before == nullptr && after != nullptr && after->first == 2)
            numbers[i] = 1;
        else if (before != nullptr && after == nullptr && before->last + 1 == list.words)
            numbers[i] = list.words;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Word& word = entries[i];
        if (!word.numberless) continue;
        if (numbers[i] > 0) {
            word.first = word.last = numbers[i];
            word.placed = true;
            continue;
        }
        // Kept as it stands: the line and all under it, as comments in its place.
        Word kept;
        kept.otherLines.push_back(word.line);
        for (const Bit& bit : word.bits)
            kept.otherLines.push_back(bit.line);
        for (const Line& line : word.formulaLines)
            kept.otherLines.push_back(line);
        kept.otherLines.insert(kept.otherLines.end(), word.otherLines.begin(),
                               word.otherLines.end());
        word = kept;
    }
}

void readDataLists(const std::vector<Line>& lines, Sheet& sheet) {
    DataList* list = nullptr;
    Word* word = nullptr;
    bool headerLines = false;
    int nameColumn = -1; // where the last numbered word's data name stands on its line
    int wordIndent = 0;  // and where its number does
    for (const Line& line : lines) {
        const std::string u = upper(line.body);
        if (contains(u, "NUMBER OF DATA WORDS")) {
            nameColumn = -1;
            sheet.lists.push_back(DataList{});
            list = &sheet.lists.back();
            list->line = line.number;
            lastNumber(line.body, list->words);
            word = nullptr;
            headerLines = true;
            continue;
        }
        if (list == nullptr || line.body.empty()) continue;
        if (headerLines && contains(u, "DATA LIST")) {
            const std::size_t at = u.find("MESSAGE");
            int n = 0;
            if (at != std::string::npos && lastNumber(u.substr(at), n) && n <= 0xFF)
                list->message = n;
            continue;
        }
        if (u.rfind("WORD", 0) == 0 && contains(u, "DATA NAME")) {
            headerLines = false;
            continue;
        }
        if (u.rfind("PAGE", 0) == 0 || u == "END" || contains(u, "DATA LIST")) continue;
        headerLines = false;
        if (u.rfind("BYTES ", 0) == 0 && contains(u, "NOT USED")) {
            int first = 0, last = 0;
            const std::vector<std::string> cols = columns(line.body.substr(6));
            const std::string range = cols.empty() ? "" : cols[0].substr(0, cols[0].find(' '));
            if (readWordNumber(range, first, last)) {
                Word unused;
                unused.first = first;
                unused.last = last;
                unused.line = line;
                unused.unused = true;
                list->entries.push_back(unused);
                word = nullptr;
                continue;
            }
        }
        const char first = line.body[0];
        // A bit of the word above: a single digit, set in further than the word's own number
        // (or "b0" to "b7", as copies of the sheets typed out again write them). Not once the
        // word has a formula: a digit there starts a note of it ("6 CYL = 20").
        const bool lettered = line.body.size() >= 2 && (first == 'b' || first == 'B') &&
                              line.body[1] >= '0' && line.body[1] <= '7' &&
                              (line.body.size() == 2 || line.body[2] == ' ');
        if (word != nullptr && word->formulaLines.empty() &&
            ((first >= '0' && first <= '7' && (line.body.size() == 1 || line.body[1] == ' ')) ||
             lettered) &&
            line.indent > word->line.indent + (lettered ? 0 : 2)) {
            Line bitLine = line;
            if (lettered) bitLine.body.erase(0, 1);
            word->bits.push_back(readBit(bitLine));
            continue;
        }
        const std::vector<std::string> cols = columns(line.body);
        int from = 0, to = 0;
        const std::string numberToken = cols.empty() ? "" : cols[0].substr(0, cols[0].find(' '));
        if (std::isdigit(static_cast<unsigned char>(first)) &&
            readWordNumber(numberToken, from, to) && line.indent < 8) {
            list->entries.push_back(Word{});
            word = &list->entries.back();
            word->first = from;
            word->last = to;
            word->line = line;
            wordIndent = line.indent;
            // The number may be glued to the name by a single blank ("17 CYLID  ...").
            std::vector<std::string> rest(cols.begin() + 1, cols.end());
            const std::string glued = trim(cols[0].substr(numberToken.size()));
            if (!glued.empty()) rest.insert(rest.begin(), glued);
            if (!rest.empty()) word->dataName = rest[0];
            for (std::size_t i = 1; i < rest.size(); ++i)
                word->description += (i > 1 ? " " : "") + rest[i];
            if (!rest.empty()) nameColumn = line.indent + static_cast<int>(line.body.find(rest[0]));
            const std::string all = upper(word->dataName + " " + word->description);
            if (upper(trim(all)) == "NOT USED" || upper(word->dataName) == "NOT USED" ||
                upper(word->description) == "NOT USED")
                word->unused = true;
            continue;
        }
        // A word line without its number: a data name and a description where the words' own
        // stand. Its bits are read under it; once the list is read it is numbered by its place.
        if (!std::isdigit(static_cast<unsigned char>(first)) && cols.size() >= 2 &&
            nameColumn >= 0 && std::abs(line.indent - nameColumn) <= 2 &&
            looksLikeDataName(cols[0]) && !looksLikeFormula(line.body)) {
            list->entries.push_back(Word{});
            word = &list->entries.back();
            word->numberless = true;
            word->line = line;
            // The bits are set in from where the number would be.
            word->line.indent = wordIndent;
            word->dataName = cols[0];
            for (std::size_t i = 1; i < cols.size(); ++i)
                word->description += (i > 1 ? " " : "") + cols[i];
            continue;
        }
        if (word == nullptr) {
            // Belongs to no word the draft knows: kept in its place, and the bits under it with
            // it.
            if (list->entries.empty() || list->entries.back().first != 0)
                list->entries.push_back(Word{});
            list->entries.back().otherLines.push_back(line);
            continue;
        }
        if (looksLikeFormula(line.body)) {
            word->formulaLines.push_back(line);
        } else if (u == "NOT USED") {
            word->unused = true;
        } else if (line.indent > word->line.indent + 2 && u.find("=") == std::string::npos &&
                   word->bits.empty() && word->formulaLines.empty() && word->otherLines.empty() &&
                   columns(line.body).size() == 1) {
            // A description carried on to a second line.
            word->description += " " + line.body;
        } else {
            // Not ours to guess: it ends the word, so the bits under it are not given to it,
            // and it is kept in its place.
            list->entries.push_back(Word{});
            list->entries.back().otherLines.push_back(line);
            word = nullptr;
        }
    }
    for (DataList& each : sheet.lists)
        placeNumberlessWords(each);
}

// ---- Writing ---------------------------------------------------------------------------------

// A TOML string of `text`. The sheets are ASCII: a byte beyond it is a stray one, written '?',
// unless `ours` (units this file chose, "°C"), which are whole UTF-8.
std::string quoted(std::string_view text, bool ours = false) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", u);
            out += escape;
        } else if (u >= 0x80 && !ours) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A comment holds no control character and, for the same reason as above, only ASCII.
std::string comment(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u >= 0x7F ? ' ' : c;
    }
    return out;
}

std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", x);
    std::string out = text;
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

int decimalsFor(const Conversion& c) {
    if (c.divide != 0) return 0;
    const double step = std::fabs(c.scale);
    if (step >= 1 && c.add == std::floor(c.add)) return 0;
    if (step == 0) return 0;
    const int d = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return d < 1 ? 1 : d > 3 ? 3 : d;
}

// The one formula of several the draft uses: volts of an A/D count and °F are the sheets' second
// readings of a word when a better one stands beside them.
// A word named a period ("REFERENCE PERIOD") is a time: where its sheet also gives the engine
// speed it makes, the time is the value its name promises.
const Conversion* chooseConversion(const std::vector<Conversion>& all, bool period) {
    const auto isTime = [](const Conversion& c) {
        return c.units == "ms" || c.units == "s" || c.units == "µs";
    };
    const Conversion* chosen = nullptr;
    for (const Conversion& c : all) {
        if (!c.ok) continue;
        if (chosen == nullptr) {
            chosen = &c;
            continue;
        }
        const bool weak = chosen->units == "V" || chosen->units == "°F";
        const bool better = c.units != "V" && c.units != "°F";
        if ((weak && better) || (period && isTime(c) && !isTime(*chosen))) chosen = &c;
    }
    return chosen;
}

class Writer {
  public:
    Writer(int lastByte, DraftReport& report) : lastByte_(lastByte), report_(report) {}

    std::string out;

    void keep(const Line& line, const char* why = nullptr) {
        out += "# line " + std::to_string(line.number) + ": " + comment(trim(line.text));
        if (why != nullptr) out += "   <- " + std::string(why);
        out += "\n";
        ++report_.unreadLines;
    }

    std::string uniqueName(std::string name, const std::string& where) {
        // As it will be written, so that two names the writing makes alike are seen as such.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                c = '?';
        name = trim(name);
        if (name.empty() || isCsvOwnColumn(name)) name = "Unnamed " + where;
        if (names_.count(name) != 0) name += " (" + where + ")";
        while (names_.count(name) != 0)
            name += "'";
        names_.insert(name);
        return name;
    }

    bool inside(int byte, int count) const { return byte >= 1 && byte + count - 1 <= lastByte_; }

    void value(const Word& word, const std::string& name, int bytes, const char* order,
               const Conversion& c) {
        out += "\n[[value]]\nname = " +
               quoted(uniqueName(name, "byte " + std::to_string(word.first))) +
               "\nbyte = " + std::to_string(word.first) + "\n";
        if (bytes > 1) out += "bits = " + std::to_string(8 * bytes) + "\n";
        if (order != nullptr) out += std::string("order = ") + quoted(order) + "\n";
        if (c.isSigned) out += "signed = true\n";
        if (c.divide != 0) out += "divide = " + number(c.divide) + "\n";
        if (c.scale != 1) out += "scale = " + number(c.scale) + "\n";
        if (c.add != 0) out += "add = " + number(c.add) + "\n";
        if (!c.units.empty()) out += "units = " + quoted(c.units, true) + "\n";
        out += "decimals = " + std::to_string(decimalsFor(c)) + "\n";
        ++report_.values;
    }

    void flag(const Word& word, const Bit& bit) {
        out += "\n[[flag]]\nname = " +
               quoted(uniqueName(bit.name, "byte " + std::to_string(word.first) + " bit " +
                                               std::to_string(bit.bit))) +
               "\nbyte = " + std::to_string(word.first) + "\nbit = " + std::to_string(bit.bit) +
               "\n";
        ++report_.flags;
    }

    void code(const Word& word, const Bit& bit) {
        out += "\n[[code]]\nnumber = " + (bit.numeric ? bit.number : quoted(bit.number)) +
               "\ntext = " + quoted(bit.name) + "\nbyte = " + std::to_string(word.first) +
               "\nbit = " + std::to_string(bit.bit) + "\n";
        ++report_.codes;
    }

    void text(const Word& word, const std::string& name) {
        out +=
            "\n[[text]]\nname = " + quoted(uniqueName(name, "byte " + std::to_string(word.first))) +
            "\nbyte = " + std::to_string(word.first) +
            "\nlength = " + std::to_string(word.last - word.first + 1) + "\n";
        ++report_.texts;
    }

  private:
    int lastByte_;
    DraftReport& report_;
    std::set<std::string> names_;
};

std::string nameOf(const Word& word) {
    std::string name = word.description.empty() ? word.dataName : word.description;
    // The byte's place in its pair is the draft's business, not the name's.
    for (const char* mark : {"(MSB)", "(LSB)", " MSB", " LSB", "- HIGH BYTE", "- LOW BYTE"}) {
        const std::size_t at = upper(name).find(mark);
        if (at != std::string::npos)
            name = trim(name.substr(0, at) + name.substr(at + std::string(mark).size()));
    }
    return name;
}

bool says(const Word& word, const char* what) {
    return contains(upper(word.description), what);
}

// The second byte of a pair that starts at `a`: marked LSB, named a's name +1, or the high byte
// after a low one.
const char* pairOrder(const Word& a, const Word& b) {
    if (a.last != a.first || b.first != a.first + 1 || b.last != b.first) return nullptr;
    if (a.unused || b.unused || !a.bits.empty() || !b.bits.empty() || !a.formulaLines.empty())
        return nullptr;
    if (says(a, "LOW BYTE") && says(b, "HIGH BYTE")) return "low-first";
    if (says(a, "HIGH BYTE") && says(b, "LOW BYTE")) return "high-first";
    const bool msb = says(a, "MSB") && (says(b, "LSB") || b.description.empty());
    const bool plusOne = upper(b.dataName) == upper(a.dataName) + "+1";
    if (msb ||
        (plusOne && (b.description.empty() || says(b, "LSB") || b.description == a.description)))
        return "high-first";
    return nullptr;
}

// A range of two to four words that holds a number ("END MODEL PART NUMBER"): one value of
// 16 to 32 bits, as the units' part numbers are, not text.
bool isNumberRange(const Word& word) {
    const int span = word.last - word.first + 1;
    if (span < 2 || span > 4) return false;
    const std::string name = upper(word.dataName + " " + word.description);
    return !contains(name, "VIN") && !contains(name, "IDENTIFICATION") &&
           (contains(name, "NUMBER") || contains(name, "P/N") || contains(name, "PART NO"));
}

void writeWord(Writer& w, const Word& word, const Word* second, const char* order,
               DraftReport& report) {
    const int span = second != nullptr ? 2 : word.last - word.first + 1;
    for (const Line& line : word.otherLines)
        w.keep(line);
    if (word.first == 0) return;
    if (word.placed)
        w.out += "\n# line " + std::to_string(word.line.number) +
                 " gives no word number: taken as word " + std::to_string(word.first) +
                 ", by its place between the words around it\n";
    if (word.unused) {
        report.unusedWords += span;
        return;
    }
    if (!w.inside(word.first, second != nullptr ? 2 : 1) ||
        (word.last != word.first && !w.inside(word.first, span))) {
        w.keep(word.line, "outside the reply's data bytes");
        for (const Line& line : word.formulaLines)
            w.keep(line);
        for (const Bit& bit : word.bits)
            w.keep(bit.line);
        return;
    }
    if (isNumberRange(word) && word.formulaLines.empty() && word.bits.empty()) {
        Conversion raw;
        raw.ok = true;
        w.value(word, nameOf(word), span, nullptr, raw);
        report.valueWords += span;
        return;
    }
    if (word.last != word.first) {
        w.text(word, nameOf(word));
        report.textWords += span;
        return;
    }
    if (!word.bits.empty()) {
        bool anyFlag = false, anyCode = false;
        // A word of tests that ran or passed ("DTC TESTS PASSED THIS IGNITION"): its bits name
        // codes, but a bit set says the test went well, and is no active trouble code.
        const bool tests = saysATestRan(upper(word.dataName + " " + word.description));
        for (const Bit& bit : word.bits) {
            if (bit.kind == BitKind::Code && tests) {
                Bit state = bit;
                state.name = trim(bit.number + " " + bit.name) + " (" + nameOf(word) + ")";
                w.flag(word, state);
                anyFlag = true;
            } else if (bit.kind == BitKind::Flag) {
                w.flag(word, bit);
                anyFlag = true;
            } else if (bit.kind == BitKind::Code) {
                w.code(word, bit);
                anyCode = true;
            } else if (bit.kind == BitKind::Unread) {
                w.keep(bit.line);
            }
        }
        if (anyCode)
            ++report.codeWords;
        else if (anyFlag)
            ++report.flagWords;
        else
            ++report.unusedWords;
        for (const Line& line : word.formulaLines)
            w.keep(line);
        return;
    }
    const std::vector<Line>& formulaLines =
        second != nullptr && word.formulaLines.empty() ? second->formulaLines : word.formulaLines;
    std::vector<Conversion> conversions;
    for (const Line& line : formulaLines)
        conversions.push_back(readFormula(line));
    const Conversion* chosen = chooseConversion(
        conversions, contains(upper(word.dataName + " " + word.description), "PERIOD"));
    if (chosen != nullptr && chosen->sixteen && second == nullptr) chosen = nullptr;
    if (chosen == nullptr && second != nullptr && formulaLines.empty()) {
        // A pair with no formula of its own: the number as it stands (trip counters, IDs).
        static const Conversion kRaw = [] {
            Conversion c;
            c.ok = true;
            return c;
        }();
        chosen = &kRaw;
    }
    if (chosen == nullptr) {
        w.keep(word.line, formulaLines.empty() ? "no formula" : "formula not read");
        if (second != nullptr) w.keep(second->line);
        for (const Line& line : formulaLines)
            w.keep(line);
        return;
    }
    w.value(word, nameOf(word), second != nullptr ? 2 : 1,
            order != nullptr && std::string(order) == "low-first" ? order : nullptr, *chosen);
    for (const Conversion& c : conversions)
        if (&c != chosen)
            w.out += "# also on the sheet (line " + std::to_string(c.line) +
                     "): " + comment(c.text) + "\n";
    report.valueWords += span;
}

// One engine usage line ("5.7L SFI (LT1) (VIN = P)  1994 1Y - CAR MANUAL TRANSMISSION") as the
// cars it covers: the engine up to its VIN letter, the years after it, the cars the rest.
std::string coversOf(const std::string& usage) {
    std::string engine = usage;
    std::string rest;
    const std::size_t vin = upper(usage).find("(VIN");
    const std::size_t close = vin == std::string::npos ? vin : usage.find(')', vin);
    if (close != std::string::npos) {
        engine = trim(usage.substr(0, close + 1));
        rest = trim(usage.substr(close + 1));
    }
    std::size_t end = 0;
    while (end < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[end])) ||
                                 rest[end] == ',' || rest[end] == '-'))
        ++end;
    const std::string years = trim(rest.substr(0, end));
    const std::string cars = trim(rest.substr(end));
    std::string out = "\n[[covers]]\n";
    if (!years.empty()) out += "years = " + quoted(years) + "\n";
    if (!cars.empty()) out += "cars = " + quoted(cars) + "\n";
    return out + "engine = " + quoted(engine) + "\n";
}

std::string hex2(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", n & 0xFF);
    return text;
}

} // namespace

bool draftFromSheet(std::string_view text, const std::string& fallbackName, int message,
                    std::string& toml, DraftReport& report, std::string& error) {
    report = DraftReport{};
    const std::vector<Line> lines = splitLines(text);
    Sheet sheet;
    readHeader(lines, sheet);
    readDataLists(lines, sheet);
    report.stream = sheet.stream.empty() ? fallbackName : sheet.stream;
    for (const DataList& list : sheet.lists)
        report.messages.push_back(list.message);
    if (sheet.lists.empty()) {
        error = "no data list (a line \"NUMBER OF DATA WORDS - N\") in the sheet";
        return false;
    }
    const DataList* list = nullptr;
    for (const DataList& candidate : sheet.lists)
        if (message < 0 || candidate.message == message) {
            list = &candidate;
            break;
        }
    if (list == nullptr) {
        error = "no data list of message " + std::to_string(message) + " in the sheet";
        return false;
    }
    report.message = list->message;
    report.words = list->words;

    const Message* header = nullptr;
    for (const Message& m : sheet.messages)
        if (m.number == list->message || (list->message < 0 && header == nullptr)) header = &m;
    int words = list->words;
    for (const Word& word : list->entries)
        if (word.last > words) words = word.last;
    int length = words + 4;
    int id = 0xF4;
    int mode = 1;
    if (header != nullptr && header->replyLength >= LENGTH_BASE)
        length = announcedFrameLength(static_cast<std::uint8_t>(header->replyLength));
    if (header != nullptr && header->replyId >= 0) id = header->replyId;
    if (header != nullptr) mode = header->mode;
    if (length < 4) length = 4;
    if (length > FRAME_LENGTH_MAX) length = FRAME_LENGTH_MAX; // what a length byte can say

    const std::string what =
        report.stream + " mode " + std::to_string(mode) +
        (list->message >= 0 ? " message " + std::to_string(list->message) : "");
    std::string usage;
    for (const std::string& u : sheet.usage)
        usage += (usage.empty() ? "" : "; ") + u;
    Writer w(length - 4, report);
    w.out +=
        "# Drafted by aldlview draft from the data stream sheet " + comment(report.stream) + ", " +
        comment(what.substr(report.stream.size() + 1)) +
        ".\n"
        "# Check every name, unit and formula against the sheet before trusting it. Lines the\n"
        "# draft could not read are kept as comments with their line number in the sheet.\n";
    if (sheet.baud != 0 && sheet.baud != 8192)
        w.out += "# The sheet's baud rate is " + std::to_string(sheet.baud) +
                 ": kurto reads 8192-baud streams only.\n";
    if (header == nullptr)
        w.out += "# The sheet gives no reply for this message: id, mode and length are guesses.\n";
    w.out += "name = " + quoted(what) + "\n";
    w.out +=
        "source = " +
        quoted("data stream sheet " + report.stream + (usage.empty() ? "" : " (" + usage + ")") +
               ", " + what.substr(report.stream.size() + 1)) +
        "\n";
    w.out += "request = " +
             quoted("f4 " + std::string(list->message >= 0 ? "57 " : "56 ") + hex2(mode) +
                    (list->message >= 0 ? " " + hex2(list->message) : "")) +
             "\n";
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%02X", id);
    w.out += std::string("id = ") + idText + "\nmode = " + std::to_string(mode) +
             "\nlength = " + std::to_string(length) + "\n";

    for (const std::string& u : sheet.usage)
        w.out += coversOf(u);

    const std::vector<Word>& entries = list->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Word& word = entries[i];
        const char* order = i + 1 < entries.size() ? pairOrder(word, entries[i + 1]) : nullptr;
        if (order != nullptr) {
            writeWord(w, word, &entries[i + 1], order, report);
            for (const Line& line : entries[i + 1].otherLines)
                w.keep(line);
            ++i;
        } else {
            writeWord(w, word, nullptr, nullptr, report);
        }
    }
    const int read = report.valueWords + report.flagWords + report.codeWords + report.textWords +
                     report.unusedWords;
    report.unreadWords = report.words > read ? report.words - read : 0;
    toml = w.out;
    return true;
}
