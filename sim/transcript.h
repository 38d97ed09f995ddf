// SPDX-License-Identifier: MIT
// The --transcript file: every byte each way with its time, for tests and benchmarks.
//
// Line format: "<usec> <rx|tx> <hex bytes>", one line per read from or write to the line; usec
// is CLOCK_MONOTONIC in microseconds, rx the tool's bytes, tx the simulator's, bytes as
// lower-case hex pairs separated by blanks. "<usec> start" marks the simulator's clock zero,
// "<usec> data" the moment a data reply was taken (engine_model.h), "<usec> hup" the line closing,
// "<usec> answer <hex bytes>" the engine unit's answer as it is queued, faults and all.
// Lines collect in memory and reach the file only when the buffer fills or at the end, so that
// writing them never holds up a byte on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Returns 0, or -1 with errno set when the file cannot be created. Without a call, the other
// functions do nothing.
int transcriptOpen(const char* path);
void transcriptBytes(std::int64_t us, const char* direction, std::span<const std::uint8_t> bytes);
void transcriptEvent(std::int64_t us, const char* event);
void transcriptFlush();
void transcriptClose();
