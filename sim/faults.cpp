// SPDX-License-Identifier: MIT
#include "faults.h"

#include <algorithm>

namespace {

bool due(long every, unsigned long n) {
    return every > 0 && n % static_cast<unsigned long>(every) == 0;
}

} // namespace

bool applyFaults(const FaultSchedule& faults, unsigned long answerNumber, const Frame& answer,
                 WireReply& out) {
    out = WireReply{};
    if (due(faults.dropEvery, answerNumber)) return false;

    Frame frame = answer;
    if (faults.badLength && frame.size >= 2) {
        frame.bytes[1] = kBadLengthByte;
        setChecksum(frame);
    }
    if (due(faults.badChecksumEvery, answerNumber) && frame.size > 0)
        frame.bytes[frame.size - 1] = static_cast<std::uint8_t>(frame.bytes[frame.size - 1] + 1);
    std::size_t keep = frame.size;
    if (due(faults.truncateEvery, answerNumber)) keep = frame.size / 2;

    std::size_t offset = 0;
    if (due(faults.garbageEvery, answerNumber)) {
        std::copy(kStrayBytes.begin(), kStrayBytes.end(), out.bytes.begin());
        offset = kStrayBytes.size();
    }
    if (due(faults.tailEvery, answerNumber) && frame.size >= 3) {
        std::copy(kTail.begin(), kTail.end(), out.bytes.begin() + offset);
        out.bytes[offset + 2] = frame.bytes[0];
        out.bytes[offset + 4] = frame.bytes[2];
        offset += kTail.size();
    }
    // Another module's frame inside the reply: it spoke while the reply paused.
    const bool inside = due(faults.chatterInsideEvery, answerNumber) && keep > kChatterInsideAt;
    const std::size_t head = inside ? kChatterInsideAt : keep;
    std::copy_n(frame.bytes.begin(), head, out.bytes.begin() + offset);
    std::size_t used = offset + head;
    if (inside) {
        std::array<std::uint8_t, kChatterInside.size()> poll = kChatterInside;
        poll[0] = faults.chatterId;
        poll.back() = frameChecksum(poll.data(), static_cast<int>(poll.size()) - 1);
        std::copy(poll.begin(), poll.end(), out.bytes.begin() + used);
        used += poll.size();
        std::copy(frame.bytes.begin() + head, frame.bytes.begin() + keep, out.bytes.begin() + used);
        used += keep - head;
    }
    out.size = used;
    const bool gapChosen = (faults.gapEvery == 0 && faults.gapAt == 0) ||
                           due(faults.gapEvery, answerNumber) ||
                           answerNumber == static_cast<unsigned long>(faults.gapAt);
    if (faults.gapMs > 0 && gapChosen && frame.size >= 3) {
        out.pauseAt = offset + frame.size / 3;
        if (inside && frame.size / 3 >= kChatterInsideAt) out.pauseAt += kChatterInside.size();
        out.pauseUs = faults.gapMs * 1000;
    }
    return true;
}
