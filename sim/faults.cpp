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
    std::copy_n(frame.bytes.begin(), keep, out.bytes.begin() + offset);
    out.size = offset + keep;
    const bool gapChosen = (faults.gapEvery == 0 && faults.gapAt == 0) ||
                           due(faults.gapEvery, answerNumber) ||
                           answerNumber == static_cast<unsigned long>(faults.gapAt);
    if (faults.gapMs > 0 && gapChosen && frame.size >= 3) {
        out.pauseAt = offset + frame.size / 3;
        out.pauseUs = faults.gapMs * 1000;
    }
    return true;
}
