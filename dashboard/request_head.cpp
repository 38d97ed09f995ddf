// SPDX-License-Identifier: MIT
#include "request_head.h"

HeadCheck checkRequestHead(const char* data, std::size_t size) {
    HeadCheck check;
    std::size_t at = 0;
    while (at + 1 < size && data[at] == '\r' && data[at + 1] == '\n' && at < kRequestLineMax)
        at += 2;
    check.skip = at;
    int lines = 0;
    std::size_t lineStart = at;
    for (; at < size; ++at) {
        if (at - check.skip >= kHeadMax) return {HeadState::TooLarge, check.skip, 0};
        const auto c = static_cast<unsigned char>(data[at]);
        if (c == '\n') return {HeadState::Malformed, check.skip, 0}; // no CR before it
        if (c == '\r') {
            if (at + 1 >= size) break; // its LF may be on its way
            if (data[at + 1] != '\n') return {HeadState::Malformed, check.skip, 0};
            if (at == lineStart) {
                if (lines == 0) return {HeadState::Malformed, check.skip, 0};
                return {HeadState::Complete, check.skip, at + 2 - check.skip};
            }
            if (++lines > kHeaderLinesMax + 1) return {HeadState::TooLarge, check.skip, 0};
            lineStart = at + 2;
            ++at;
            continue;
        }
        // Tabs separate words in header values; other control characters are in no head.
        if ((c < 0x20 && c != '\t') || c == 0x7F) return {HeadState::Malformed, check.skip, 0};
        if (lines == 0 && at - lineStart >= kRequestLineMax)
            return {HeadState::LineTooLong, check.skip, 0};
    }
    return check;
}
