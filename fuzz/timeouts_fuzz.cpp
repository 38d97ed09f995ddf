// SPDX-License-Identifier: MIT
// The timeouts text over arbitrary texts: the first three non-empty comma-separated fields set
// t1, t2 and t3 in order, each the standard reading of a decimal number, and fields that are
// absent keep the defaults. (The option scan lets only one to three whole numbers through; this
// reading must still hold up on anything.)
#include "fuzz_check.h"

#include "options.h"
#include "sampler.h"
#include "settings.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        if (end > at) fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// The C library's reading, where it does not overflow: white space, a sign, up to 18 digits.
bool plainNumber(const std::string& field, int& value) {
    std::size_t at = 0;
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at])))
        ++at;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at + digits < field.size() &&
           std::isdigit(static_cast<unsigned char>(field[at + digits])))
        ++digits;
    if (digits > 18) return false;
    // Beyond 32 bits the value wraps modulo 2^32.
    value = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::strtoll(field.c_str(), nullptr, 10)));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = textOf(data, std::min<std::size_t>(size, TIMEOUT_TEXT_MAX * 2));
    const std::vector<std::string> fields = fieldsOf(text);
    const Timeouts defaults;
    const Timeouts read = parseTimeouts(text.data());
    const int got[] = {read.interval, read.multiplier, read.constant};
    const int kept[] = {defaults.interval, defaults.multiplier, defaults.constant};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i >= fields.size()) {
            require(got[i] == kept[i], "an absent field keeps its default");
            continue;
        }
        int value = 0;
        if (plainNumber(fields[i], value)) require(got[i] == value, "a field is its decimal value");
        require(got[i] == decimalValue(fields[i].c_str()),
                "a field is the standard decimal reading");
    }
    return 0;
}
