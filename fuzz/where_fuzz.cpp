// SPDX-License-Identifier: MIT
// The --where conditions of table, plot and csv over arbitrary texts, against a stream with
// values and flags whose names hold blanks, quotes' neighbours and operator-like words. A refused
// condition says so in one message that quotes it; one taken names a value or flag of the
// definition, says itself, and judges any reply without reaching past it.
#include "fuzz_check.h"

#include "decode.h"
#include "definition.h"
#include "where.h"

#include <cmath>
#include <string>

namespace {

constexpr const char* kStream = R"(name = "where fuzz"
id = 0xF4
mode = 1
length = 10

[[value]]
name = "RPM"
byte = 1
scale = 25.0
decimals = 0

[[value]]
name = "Knock retard"
byte = 2
scale = 0.1
decimals = 1

[[value]]
name = "Idle rate"
byte = 3
divide = 100
decimals = 2

[[flag]]
name = "Closed loop"
byte = 4
bit = 0

[[flag]]
name = "not this"
byte = 4
bit = 1
)";

const Definition& stream() {
    static const Definition def = [] {
        Definition d;
        std::string error;
        require(parseDefinition(kStream, "where.toml", d, error), "the stream loads");
        return d;
    }();
    return def;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Definition& def = stream();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Condition condition;
    std::string why;
    if (!parseCondition(def, text, condition, why)) {
        require(why.rfind("--where '" + text + "': ", 0) == 0, "a refusal quotes the condition");
        return 0;
    }
    const int columns = static_cast<int>(def.values.size() + def.flags.size());
    require(condition.column >= 0 && condition.column < columns, "a value or flag of the stream");
    require(!condition.text.empty(), "a condition says itself");
    require(std::isfinite(condition.number), "a finite number");
    // Any reply of the stream is judged, a quotient of a raw 0 (no value) included.
    std::uint8_t reply[10] = {0xF4, 0x5B, 0x01};
    for (std::size_t i = 3; i < 9; ++i)
        reply[i] = size > 0 ? data[(i * 5) % size] : 0;
    Decoded decoded;
    decodeFrame(def, reply, sizeof reply, decoded);
    const std::vector<Condition> all{condition};
    (void)meetsAll(all, def, decoded);
    require(conditionsText(all) == "where " + condition.text, "the header says the condition");
    return 0;
}
