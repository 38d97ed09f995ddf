// SPDX-License-Identifier: MIT
#include "transcript.h"

#include <cstdio>

namespace {

std::FILE* file = nullptr;
// Large enough that a run of minutes never flushes in the middle.
char buffer[1 << 20];
std::size_t used = 0;

// Room for the longest line: a time, a direction and a full write of hex pairs.
constexpr std::size_t kLineRoom = 64 + 3 * 4096;

void makeRoom(std::size_t need) {
    if (used + need > sizeof buffer) transcriptFlush();
}

} // namespace

int transcriptOpen(const char* path) {
    // "e", close-on-exec: the command the simulator runs (after "--") must not hold it open.
    file = std::fopen(path, "we");
    return file == nullptr ? -1 : 0;
}

void transcriptBytes(std::int64_t us, const char* direction, std::span<const std::uint8_t> bytes) {
    if (file == nullptr || bytes.empty()) return;
    static constexpr char kHex[] = "0123456789abcdef";
    // Very long writes (unpaced runs) are split into lines sharing the time stamp.
    constexpr std::size_t kChunk = (kLineRoom - 64) / 3;
    for (std::size_t start = 0; start < bytes.size(); start += kChunk) {
        makeRoom(kLineRoom);
        int n = std::snprintf(buffer + used, 64, "%lld %s", static_cast<long long>(us), direction);
        used += static_cast<std::size_t>(n);
        for (std::size_t i = start; i < bytes.size() && i < start + kChunk; ++i) {
            buffer[used++] = ' ';
            buffer[used++] = kHex[bytes[i] >> 4];
            buffer[used++] = kHex[bytes[i] & 0xF];
        }
        buffer[used++] = '\n';
    }
}

void transcriptEvent(std::int64_t us, const char* event) {
    if (file == nullptr) return;
    makeRoom(kLineRoom);
    int n = std::snprintf(buffer + used, kLineRoom, "%lld %s\n", static_cast<long long>(us), event);
    used += static_cast<std::size_t>(n);
}

void transcriptFlush() {
    if (file == nullptr) return;
    std::fwrite(buffer, 1, used, file);
    std::fflush(file);
    used = 0;
}

void transcriptClose() {
    if (file == nullptr) return;
    transcriptFlush();
    std::fclose(file);
    file = nullptr;
}
