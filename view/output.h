// SPDX-License-Identifier: MIT
// Where a verb's data goes: standard output, or the file that -o names.
#pragma once

#include <cstdio>
#include <string>

class Output {
  public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // "" and "-" are standard output. False with the reason said on standard error.
    bool open(const std::string& path);

    std::FILE* file() const { return file_; }

    // Writes `size` bytes; a failure is kept with its cause for close() to say.
    void write(const char* data, std::size_t size);

    // Flushes and closes; kExitOk, or kExitFault with the reason on standard error when anything
    // failed to be written (standard output's error mark is then cleared: it has been said). A
    // file that open() made is then removed, so that no cut or empty file is left looking like
    // a result; one that was there before is the user's, and is not removed.
    int close();

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int writeError_ = 0; // errno of the first write that failed
    bool made_ = false;  // open() made the file: there was none of its name
};

// Standard output as bytes, so "\r\n" stays "\r\n" where the system would translate line ends.
// One backend per platform (binary_output_<platform>.cpp).
void useBinaryOutput(std::FILE* file);
