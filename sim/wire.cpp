// SPDX-License-Identifier: MIT
#include "wire.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::int64_t toolReadyUs(const Wire& wire) {
    if (wire.toolCount == 0) return kNever;
    return std::max(wire.freeAtUs, wire.tool[wire.toolHead].arrivalUs);
}

std::int64_t unitReadyUs(const Wire& wire) {
    if (wire.unitCount == 0) return kNever;
    const UnitByte& next = wire.unit[wire.unitHead];
    std::int64_t ready = std::max(wire.freeAtUs, next.notBeforeUs);
    if (next.pauseUs > 0) ready = std::max(ready, wire.lastUnitUs + wire.byteUs + next.pauseUs);
    return ready;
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
                      std::size_t pauseAt, std::int64_t pauseUs, bool isReply) {
    if (bytes.empty() || bytes.size() > wire.unit.size() - wire.unitCount) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        UnitByte entry{};
        entry.notBeforeUs = i == 0 ? notBeforeUs : 0;
        entry.pauseUs = (pauseAt != 0 && i == pauseAt) ? pauseUs : 0;
        entry.value = bytes[i];
        entry.endsReply = isReply && i + 1 == bytes.size();
        wire.unit[(wire.unitHead + wire.unitCount) % wire.unit.size()] = entry;
        ++wire.unitCount;
    }
    return true;
}

std::int64_t wireNextUs(const Wire& wire) {
    return std::min(toolReadyUs(wire), unitReadyUs(wire));
}

bool wireTake(Wire& wire, std::int64_t nowUs, WireSlot& slot) {
    std::int64_t toolAt = toolReadyUs(wire);
    std::int64_t unitAt = unitReadyUs(wire);
    std::int64_t due = std::min(toolAt, unitAt);
    if (due == kNever || due > nowUs) return false;
    std::int64_t at = nowUs - due > wire.byteUs ? nowUs : due;
    if (toolAt <= unitAt) {
        const ToolByte& next = wire.tool[wire.toolHead];
        slot = WireSlot{at, next.arrivalUs, next.value, true, false};
        wire.toolHead = (wire.toolHead + 1) % wire.tool.size();
        --wire.toolCount;
    } else {
        const UnitByte& next = wire.unit[wire.unitHead];
        slot = WireSlot{at, at, next.value, false, next.endsReply};
        wire.unitHead = (wire.unitHead + 1) % wire.unit.size();
        --wire.unitCount;
        wire.lastUnitUs = at;
    }
    wire.freeAtUs = at + wire.byteUs;
    return true;
}

void wireClear(Wire& wire) {
    wire.toolHead = wire.toolCount = 0;
    wire.unitHead = wire.unitCount = 0;
}
