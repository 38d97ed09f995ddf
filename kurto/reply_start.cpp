// SPDX-License-Identifier: MIT
#include "reply_start.h"

#include "sampler.h"

#include <tethra.h>

int frameStart(const unsigned char* bytes, int count, unsigned char id) {
    for (int at = 0; at < count; ++at)
        if (bytes[at] == id && (at + 1 == count || bytes[at + 1] >= LENGTH_BASE)) return at;
    return count;
}

int announcedLength(const unsigned char* frame, int have) {
    if (have < 2) return 0;
    return HEADER_LENGTH + ((frame[1] - LENGTH_BASE) & 0xFF);
}

bool soundFrameAt(const unsigned char* bytes, int have, unsigned char id) {
    if (have < 2 || bytes[0] != id || bytes[1] < LENGTH_BASE) return false;
    const int length = announcedLength(bytes, have);
    return have >= length && thChkSum(bytes, length) == 1;
}

int soundStart(const unsigned char* bytes, int end, int start, unsigned char id) {
    if (soundFrameAt(bytes + start, end - start, id)) return start;
    for (int at = start + 1; at + 1 < end; ++at)
        if (soundFrameAt(bytes + at, end - at, id)) return at;
    return start;
}

int laterFrameEnd(const unsigned char* bytes, int end, int start, unsigned char id) {
    for (int at = start + 1; at + 1 < end; ++at) {
        if (bytes[at] != id || bytes[at + 1] < LENGTH_BASE) continue;
        const int frameEnd = at + announcedLength(bytes + at, end - at);
        if (frameEnd > end) return frameEnd;
    }
    return end;
}
