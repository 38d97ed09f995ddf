// SPDX-License-Identifier: MIT
#include "wire.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// Times are those of a byte's end, when a receiver has it: a byte that the tool sends holds the
// line from its arrival for one byte time.
std::int64_t toolReadyUs(const Wire& wire) {
    if (wire.toolCount == 0) return kNever;
    return std::max(wire.lastToolUs, wire.tool[wire.toolHead].arrivalUs) + wire.byteUs;
}

std::int64_t unitReadyUs(const Wire& wire) {
    if (wire.unitCount == 0) return kNever;
    const UnitByte& next = wire.unit[wire.unitHead];
    std::int64_t ready = std::max(wire.lastUnitUs, next.notBeforeUs) + wire.byteUs;
    // A unit listens before it talks: a frame begins only once the tool's last byte is through.
    if (next.startsFrame) ready = std::max(ready, wire.lastToolUs + wire.byteUs);
    if (next.pauseUs > 0) ready = std::max(ready, wire.lastUnitUs + wire.byteUs + next.pauseUs);
    return ready;
}

// Whether a byte of the other side that ends at `otherUs` is on the wire during the byte time
// that ends at `atUs`.
bool overlaps(const Wire& wire, std::int64_t atUs, std::int64_t otherUs) {
    return wire.byteUs > 0 && otherUs < atUs + wire.byteUs && atUs < otherUs + wire.byteUs;
}

} // namespace

std::size_t wireToolRoom(const Wire& wire) {
    return wire.tool.size() - wire.toolCount;
}

std::size_t wireUnitPending(const Wire& wire) {
    return wire.unitCount;
}

void wireAddToolByte(Wire& wire, std::uint8_t value, std::int64_t arrivalUs) {
    if (wire.toolCount == wire.tool.size()) return;
    wire.tool[(wire.toolHead + wire.toolCount) % wire.tool.size()] = ToolByte{arrivalUs, value};
    ++wire.toolCount;
}

bool wireAddUnitFrame(Wire& wire, std::span<const std::uint8_t> bytes, std::int64_t notBeforeUs,
                      std::size_t pauseAt, std::int64_t pauseUs, bool isReply, bool isChatter) {
    if (bytes.empty() || bytes.size() > wire.unit.size() - wire.unitCount) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        UnitByte entry{};
        entry.notBeforeUs = i == 0 ? notBeforeUs : 0;
        entry.pauseUs = (pauseAt != 0 && i == pauseAt) ? pauseUs : 0;
        entry.value = bytes[i];
        entry.startsFrame = i == 0;
        entry.endsReply = isReply && i + 1 == bytes.size();
        entry.startsChatter = isChatter && i == 0;
        wire.unit[(wire.unitHead + wire.unitCount) % wire.unit.size()] = entry;
        ++wire.unitCount;
    }
    return true;
}

std::int64_t wireNextUs(const Wire& wire) {
    return std::min(toolReadyUs(wire), unitReadyUs(wire));
}

bool wireTake(Wire& wire, std::int64_t nowUs, WireSlot& slot) {
    const std::int64_t toolAt = toolReadyUs(wire);
    const std::int64_t unitAt = unitReadyUs(wire);
    const std::int64_t due = std::min(toolAt, unitAt);
    if (due == kNever || due > nowUs) return false;
    const std::int64_t at = nowUs - due > wire.byteUs ? nowUs : due;
    if (toolAt <= unitAt) {
        const ToolByte& next = wire.tool[wire.toolHead];
        slot = WireSlot{at, next.arrivalUs, next.value, true, false, false, false};
        // The unit's byte under way, or its next one within a frame it has begun: it does not
        // wait for the tool.
        std::uint8_t mixed = next.value;
        if (overlaps(wire, at, wire.lastUnitUs)) {
            mixed &= wire.lastUnitValue;
            slot.collided = true;
        }
        // A unit in the middle of a frame, in a pause of it too, is sending and not listening:
        // the byte is lost on it even where the wire carried it clean.
        const bool midFrame = wire.unitCount > 0 && !wire.unit[wire.unitHead].startsFrame;
        if (midFrame) slot.collided = true;
        if (midFrame && overlaps(wire, at, unitAt)) mixed &= wire.unit[wire.unitHead].value;
        slot.value = mixed;
        wire.toolHead = (wire.toolHead + 1) % wire.tool.size();
        --wire.toolCount;
        wire.lastToolUs = at;
        wire.lastToolValue = next.value;
    } else {
        const UnitByte& next = wire.unit[wire.unitHead];
        slot = WireSlot{at, at, next.value, false, next.endsReply, next.startsChatter, false};
        std::uint8_t mixed = next.value;
        if (overlaps(wire, at, wire.lastToolUs)) {
            mixed &= wire.lastToolValue;
            slot.collided = true;
        }
        if (wire.toolCount > 0 && overlaps(wire, at, toolAt)) {
            mixed &= wire.tool[wire.toolHead].value;
            slot.collided = true;
        }
        slot.value = mixed;
        wire.unitHead = (wire.unitHead + 1) % wire.unit.size();
        --wire.unitCount;
        wire.lastUnitUs = at;
        wire.lastUnitValue = next.value;
    }
    return true;
}

void wireClear(Wire& wire) {
    wire.toolHead = wire.toolCount = 0;
    wire.unitHead = wire.unitCount = 0;
}
