// SPDX-License-Identifier: MIT
// A folder of a test's own under /tmp, for what a run writes (logs, transcripts, FIFOs, links).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Made when constructed (`path` is empty when it could not be), removed with everything in it
// when destroyed.
class TempFolder {
  public:
    explicit TempFolder(const char* name) {
        std::string pattern = "/tmp/";
        pattern += name;
        pattern += "_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored; // a folder left behind in /tmp fails no test
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
};
