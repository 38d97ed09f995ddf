// SPDX-License-Identifier: MIT
// The log's name rule over arbitrary paths and field sizes. A name it gives ends in ".alg", fits
// the field, keeps the drive, folders and base name as given and drops only an extension of the
// last path element; giving it again changes nothing. A name that does not fit is refused with
// the path left as it was.
#include "fuzz_check.h"

#include "replylog.h"
#include "settings.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the field: mostly the program's own, sometimes a small one, so the
    // refusal is met often.
    if (size < 1) return 0;
    const std::size_t capacity = (data[0] & 0x80) ? 1 + (data[0] & 0x3F) : LOG_PATH_MAX + 1;
    const std::string given = textOf(data + 1, size - 1);
    if (given.size() + 1 > capacity) return 0; // no field holds it

    // Exactly the field's size on the heap, so a write past it is caught.
    const std::unique_ptr<char[]> field(new char[capacity]);
    std::memcpy(field.get(), given.c_str(), given.size() + 1);
    if (!logFileName(field.get(), capacity)) {
        require(given == field.get(), "a refused name leaves the path as it was");
        return 0;
    }
    const std::string named = field.get();
    require(named.size() + 1 <= capacity, "the name fits its field");
    require(named.size() >= 4 && named.compare(named.size() - 4, 4, ".alg") == 0,
            "the name ends in .alg");
    const std::string kept = named.substr(0, named.size() - 4);
    require(given.compare(0, kept.size(), kept) == 0, "drive, folders and base stay as given");
    const std::string dropped = given.substr(kept.size());
    require(dropped.empty() ||
                (dropped[0] == '.' && dropped.find_first_of("./\\", 1) == std::string::npos),
            "only the extension of the last element, from its last full stop, is dropped");
    // The last element: after a drive ("c:") and the last slash or backslash past it.
    const std::size_t drive = given.size() >= 2 && given[1] == ':' ? 2 : 0;
    const std::size_t separator = given.find_last_of("/\\");
    const std::size_t last =
        separator != std::string::npos && separator >= drive ? separator + 1 : drive;
    require(!dropped.empty() || given.find('.', last) == std::string::npos,
            "a last element with a full stop loses its extension");
    require(kept.size() >= last, "the extension is never taken from a folder or the drive");

    require(logFileName(field.get(), capacity) && named == field.get(),
            "naming a log name again changes nothing");
    return 0;
}
