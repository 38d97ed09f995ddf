// SPDX-License-Identifier: MIT
// The definition reader over arbitrary texts. A refused text gets one line that names the file.
// A definition it takes holds only what the verbs can use safely: a length of 4 to 256, every
// value, flag, text and code inside the reply's data bytes, 8, 16, 24 or 32 bits, a mask within
// them, bits 0 to 7, names unique and none of the CSV's own, tables of two points or more in
// rising raw order, 0 to 9 decimals, states named; and it decodes any reply of its length
// without reaching past it, a quotient of a raw 0 giving no value rather than inf.
#include "fuzz_check.h"

#include "decode.h"
#include "definition.h"
#include "log_reader.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool inData(const Definition& def, int byte, int width) {
    return byte >= 1 && byte + width - 1 <= def.length - 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Definition def;
    std::string error;
    if (!parseDefinition(text, "fuzz.toml", def, error)) {
        require(error.rfind("fuzz.toml", 0) == 0, "a refusal names the file");
        require(error.find('\n') == std::string::npos, "a refusal is one line");
        return 0;
    }
    require(def.length >= 4 && def.length <= FRAME_LENGTH_MAX, "a length of 4 to 173");
    require(def.id >= 0 && def.id <= 255 && def.mode >= 0 && def.mode <= 255, "id and mode bytes");
    std::set<std::string> names;
    for (const ValueDef& value : def.values) {
        require(value.bits == 8 || value.bits == 16 || value.bits == 24 || value.bits == 32,
                "8, 16, 24 or 32 bits");
        require(value.bits == 32 || value.mask < (1u << value.bits), "a mask within the bits");
        require(value.longWay ||
                    (value.bits <= 16 && value.mask == 0 && value.divide == 0 && !value.lowFirst),
                "the short way only for a byte or two, high first");
        for (const auto& state : value.states)
            require(!state.second.empty(), "states named");
        require(inData(def, value.byte, value.bits / 8), "a value inside the data");
        require(value.decimals >= 0 && value.decimals <= 9, "0 to 9 decimals");
        require(value.table.empty() || value.table.size() >= 2, "a table of two points or more");
        for (std::size_t i = 1; i < value.table.size(); ++i)
            require(value.table[i - 1].first < value.table[i].first, "tables in rising raw order");
        require(names.insert(value.name).second, "names unique");
    }
    for (const FlagDef& flag : def.flags) {
        require(inData(def, flag.byte, 1) && flag.bit >= 0 && flag.bit <= 7, "a flag's bit");
        require(names.insert(flag.name).second, "names unique");
    }
    for (const TextDef& field : def.texts) {
        require(field.length >= 1 && inData(def, field.byte, field.length),
                "a text inside the data");
        require(names.insert(field.name).second, "names unique");
    }
    for (const CodeDef& code : def.codes) {
        require(inData(def, code.byte, 1) && code.bit >= 0 && code.bit <= 7, "a code's bit");
        require(!code.number.empty(), "a code's number");
    }
    for (const std::string& name : def.plotPanels)
        require(columnIndex(def, name) >= 0, "plot's panels are values or flags");
    for (const std::string& name : def.watchValues) {
        const int column = columnIndex(def, name);
        require(column >= 0 && column < static_cast<int>(def.values.size()),
                "watch's values are values");
    }
    for (const char* own : {"Time", "Clock", "Codes", "Checksum"})
        require(names.count(own) == 0, "none of the CSV's own names");

    // A reply of exactly its length, filled from the text, on the heap so that a read past it
    // is caught.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(def.length));
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = size > 0 ? data[(i * 7) % size] : 0;
    reply[0] = static_cast<std::uint8_t>(def.id);
    reply[1] = static_cast<std::uint8_t>(def.length - 3 + LENGTH_BASE);
    reply[2] = static_cast<std::uint8_t>(def.mode);
    require(matchFrame(def, reply.data(), def.length) == FrameMatch::Ours, "its own reply");
    Decoded decoded;
    decodeFrame(def, reply.data(), def.length, decoded);
    require(decoded.values.size() == def.values.size() && decoded.flags.size() == def.flags.size(),
            "a value and flag each");
    char shown[64];
    for (std::size_t i = 0; i < def.values.size(); ++i) {
        require(!std::isinf(decoded.values[i]), "no infinite value");
        const int length = formatValue(def.values[i], decoded.values[i], shown, sizeof shown);
        require(length == -1 || (length >= 0 && length < static_cast<int>(sizeof shown)),
                "a shown value fits or is refused");
        require(length != 0 || std::isnan(decoded.values[i]), "only no value is shown empty");
    }
    std::string written;
    for (const TextDef& field : def.texts) {
        written.clear();
        appendTextBytes(field, reply.data(), written);
        require(written.size() >= static_cast<std::size_t>(field.length), "a text of its bytes");
    }
    return 0;
}
