// SPDX-License-Identifier: MIT
// The search for where a reply begins, over any bytes that came off the line (the first input
// byte is the unit's id): the start found is the first place that can begin a frame, or the end
// when none can; a later start is taken only for a whole frame with a right checksum where the
// first is none, and it is the first such; a sound frame lies wholly inside what came. Nothing
// is read outside the bytes that came.
#include "fuzz_check.h"

#include "reply_start.h"
#include "sampler.h"

#include <cstring>
#include <memory>

namespace {

bool canBegin(const unsigned char* bytes, int count, int at, unsigned char id) {
    return bytes[at] == id && (at + 1 == count || bytes[at + 1] >= LENGTH_BASE);
}

bool wholeAndSummingToZero(const unsigned char* bytes, int count, unsigned char id) {
    if (count < 2 || bytes[0] != id || bytes[1] < LENGTH_BASE) return false;
    const int length = HEADER_LENGTH + bytes[1] - LENGTH_BASE;
    if (length > count) return false;
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += bytes[i];
    return (sum & 0xFF) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const unsigned char id = data[0];
    const int count = static_cast<int>(size - 1);
    // On the heap at its exact size, so a read past what came is caught.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[size - 1]);
    std::memcpy(bytes.get(), data + 1, size - 1);

    const int start = frameStart(bytes.get(), count, id);
    require(start >= 0 && start <= count, "the start lies within what came, or is its end");
    for (int at = 0; at < start; ++at)
        require(!canBegin(bytes.get(), count, at, id), "no earlier place can begin a frame");
    if (start == count) return 0;
    require(canBegin(bytes.get(), count, start, id), "the start can begin a frame");

    const int sound = soundStart(bytes.get(), count, start, id);
    require(sound >= start && sound < count, "a later start, never an earlier one");
    for (int at = start; at <= sound && at < count; ++at) {
        const bool whole = wholeAndSummingToZero(bytes.get() + at, count - at, id);
        require(whole == soundFrameAt(bytes.get() + at, count - at, id),
                "a sound frame is a whole one whose bytes sum to 0");
        if (at == sound && sound != start) require(whole, "a later start only for a sound frame");
        if (at < sound) require(!whole, "the first sound frame wins");
    }
    if (soundFrameAt(bytes.get() + sound, count - sound, id))
        require(announcedLength(bytes.get() + sound, count - sound) <= count - sound,
                "a sound frame fits in what came");
    const int later = laterFrameEnd(bytes.get(), count, start, id);
    require(later >= count && later <= count + HEADER_LENGTH + 0xFF - LENGTH_BASE,
            "a later frame's end lies past what came, by one frame at the most");
    return 0;
}
