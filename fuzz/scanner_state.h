// SPDX-License-Identifier: MIT
// The option scanner keeps one scan's state for the whole process and has no reset: one scan per
// process is its design. A fuzz run makes a scan per input in one process, so between inputs the
// harness brings the scanner back to the state of a fresh load through its exported interface
// alone, and the library stays as it is.
#pragma once

#include "fuzz_check.h"

#include <argsift.h>

#include <cstring>
#include <string>
#include <vector>

// A program's argument vector: `name`, then the texts given, at most 64 arguments in all.
struct ArgumentVector {
    std::vector<std::string> args;
    std::vector<char*> argv; // into args, then null

    ArgumentVector(const char* name, std::vector<std::string> texts) : args{name} {
        if (texts.size() > 63) texts.resize(63);
        args.insert(args.end(), texts.begin(), texts.end());
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int argc() const { return static_cast<int>(args.size()); }
};

// Ends the scan of `argv`: calls on until the vector is used up (-1 with optind at argc or
// past it). The scan position then rests on an argument's terminator, where the scanner takes up
// the next argument just as it does from the absent position of a fresh load. With no letter
// known, every option is taken as a letter alone; silenced, nothing is printed.
inline void finishScan(int argc, char* argv[]) {
    std::size_t bound = static_cast<std::size_t>(argc) + 2;
    for (int i = 1; i < argc; ++i)
        bound += std::strlen(argv[i]);
    const int savedOpterr = opterr;
    opterr = 0;
    for (std::size_t calls = 0;; ++calls) {
        require(calls <= bound, "the scan ends within a call per character and argument");
        if (argsift("", argc, argv) == -1 && optind >= argc) break;
    }
    opterr = savedOpterr;
}

// After finishScan: moves the scan position off the input's memory (freed after each input) onto
// an empty argument that lives as long as the process, then gives optind, optarg and opterr their
// values at load.
inline void freshScanner() {
    static char name[] = "fuzz";
    static char empty[] = "";
    static char* parking[] = {name, empty, nullptr};
    optind = 0;
    require(argsift("", 2, parking) == -1, "an empty argument ends the options");
    optind = 0;
    optarg = nullptr;
    opterr = 1;
}

// Points the C library's stderr at a text in memory while alive, so the scanner's messages can
// be read back (glibc's stderr is an ordinary variable; the sanitizers and libFuzzer write to the
// descriptor, not through it).
class CapturedStderr {
  public:
    CapturedStderr() : saved_(stderr), capture_(open_memstream(&text_, &size_)) {
        require(capture_ != nullptr, "a memory stream opens");
        stderr = capture_;
    }
    ~CapturedStderr() {
        stderr = saved_;
        std::fclose(capture_);
        std::free(text_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // What was written since the last call.
    std::string takeNew() {
        std::fflush(capture_);
        std::string fresh(text_ + taken_, size_ - taken_);
        taken_ = size_;
        return fresh;
    }

  private:
    std::FILE* saved_;
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::size_t taken_ = 0;
    std::FILE* capture_;
};
