// SPDX-License-Identifier: MIT
// A folder of a test's own in the system's temporary folder (/tmp), for what a run writes (logs,
// transcripts, FIFOs, links). Made with the standard library alone, so the Windows unit tests
// under Wine have one too.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// Made when constructed (`path` is empty when it could not be), removed with everything in it
// when destroyed.
class TempFolder {
  public:
    explicit TempFolder(const char* name) {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return;
        // A name nobody holds yet: create_directory says false for one that is there already.
        std::random_device seed;
        std::mt19937_64 pick(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / (std::string(name) + "_" + std::to_string(pick() % 1000000000));
            if (std::filesystem::create_directory(candidate, error)) {
                path = candidate.string();
                return;
            }
            if (error) return;
        }
    }
    ~TempFolder() {
        std::error_code ignored; // a folder left behind in /tmp fails no test
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
};
