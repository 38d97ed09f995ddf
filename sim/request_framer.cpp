// SPDX-License-Identifier: MIT
#include "request_framer.h"

#include <algorithm>
#include <limits>

namespace {

void dropFront(RequestFramer& framer, std::size_t n) {
    std::copy(framer.pending.begin() + n, framer.pending.begin() + framer.count,
              framer.pending.begin());
    std::copy(framer.collided.begin() + n, framer.collided.begin() + framer.count,
              framer.collided.begin());
    framer.count -= n;
}

// Takes every frame that starts at the front. With `settle`, an incomplete front is given up too.
std::size_t scan(RequestFramer& framer, bool settle, std::span<Frame> out) {
    std::size_t found = 0;
    while (framer.count > 0) {
        if (framer.count < 2) {
            if (!settle) break;
            dropFront(framer, 1);
            continue;
        }
        std::size_t size = frameSizeFor(framer.pending[1]);
        if (size == 0) {
            dropFront(framer, 1);
            continue;
        }
        if (framer.count < size) {
            if (!settle) break;
            dropFront(framer, 1);
            continue;
        }
        const bool heard =
            std::none_of(framer.collided.begin(), framer.collided.begin() + static_cast<long>(size),
                         [](bool c) { return c; });
        if (!heard || frameSum(std::span(framer.pending.data(), size)) != 0) {
            dropFront(framer, 1);
            continue;
        }
        if (found < out.size()) {
            std::copy_n(framer.pending.begin(), size, out[found].bytes.begin());
            out[found].size = size;
            ++found;
        }
        dropFront(framer, size);
    }
    return found;
}

} // namespace

std::size_t framerIdle(RequestFramer& framer, std::int64_t nowUs, std::span<Frame> out) {
    if (framer.count == 0 || nowUs < framerDeadlineUs(framer)) return 0;
    return scan(framer, true, out);
}

std::size_t framerPush(RequestFramer& framer, std::uint8_t byte, std::int64_t nowUs,
                       std::span<Frame> out, bool collided) {
    std::size_t found = framerIdle(framer, nowUs, out);
    // kFrameMax holds the longest frame a length byte can announce, so this only trips on a
    // framer that was never settled; make room rather than lose the newest byte.
    if (framer.count == framer.pending.size()) dropFront(framer, 1);
    framer.collided[framer.count] = collided;
    framer.pending[framer.count++] = byte;
    framer.lastByteUs = nowUs;
    return found + scan(framer, false, out.subspan(std::min(found, out.size())));
}

std::int64_t framerDeadlineUs(const RequestFramer& framer) {
    if (framer.count == 0) return std::numeric_limits<std::int64_t>::max();
    return framer.lastByteUs + framer.silenceUs;
}
