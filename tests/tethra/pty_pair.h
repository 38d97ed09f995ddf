// SPDX-License-Identifier: MIT
#pragma once

// A real pseudo-terminal pair: the library opens the slave path, the test drives the master.
// The master stays open until the pair goes (or closeMaster()), since a slave whose master has
// closed answers EIO, which is how an unplugged adapter looks.

#include <chrono>
#include <string>
#include <vector>

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const char* slavePath() const { return slave_.c_str(); }
    int masterFd() const { return master_; }

    void send(const std::vector<unsigned char>& bytes) const;
    // Reads from the master until `count` bytes came or `limit` passed.
    std::vector<unsigned char> receive(std::size_t count, std::chrono::milliseconds limit) const;
    void closeMaster();

  private:
    int master_ = -1;
    std::string slave_;
};

// The line settings the tests open with.
inline constexpr const char* aldlSettings = "baud=8192 parity=N data=8 stop=1";
