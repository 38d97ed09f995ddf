// SPDX-License-Identifier: MIT
#include "line_check.h"

#include <cstdint>
#include <cstdio>

namespace {

// Writes one clause after those already in `text`: the first opens the sentence, later ones
// follow a semicolon.
class Account {
  public:
    Account(char* text, std::size_t size) : text_(text), size_(size) {
        if (size_ > 0) text_[0] = '\0';
    }

    template <typename... Args> void add(bool kept, const char* format, Args... args) {
        put(used_ == 0 ? "The driver " : "; ");
        put(kept ? "kept " : "set ");
        if (used_ < size_)
            used_ += static_cast<std::size_t>(
                std::snprintf(text_ + used_, size_ - used_, format, args...));
    }

    bool empty() const { return used_ == 0; }
    void end() { put("."); }

  private:
    void put(const char* part) {
        if (used_ < size_)
            used_ +=
                static_cast<std::size_t>(std::snprintf(text_ + used_, size_ - used_, "%s", part));
    }

    char* text_;
    std::size_t size_;
    std::size_t used_ = 0;
};

const char* parityName(Parity parity) {
    switch (parity) {
    case Parity::none:
        return "no parity";
    case Parity::even:
        return "even parity";
    case Parity::odd:
        return "odd parity";
    case Parity::mark:
        return "mark parity";
    case Parity::space:
        return "space parity";
    }
    return "?";
}

const char* stopName(StopBits stop) {
    switch (stop) {
    case StopBits::one:
        return "1";
    case StopBits::oneAndHalf:
        return "1.5";
    case StopBits::two:
        return "2";
    }
    return "?";
}

const char* onOff(bool on) {
    return on ? "on" : "off";
}

// A UART divides its clock: a rate within 1 % of the one asked for still talks to the far end.
bool closeEnough(std::uint32_t got, std::uint32_t asked) {
    const std::uint64_t difference = got > asked ? got - asked : asked - got;
    return difference * 100 <= asked;
}

} // namespace

bool lineAsAsked(const LineSettings& asked, const LineSettings& before, const LineSettings& got,
                 char* text, std::size_t size) {
    Account account(text, size);
    if (!closeEnough(got.baud, asked.baud))
        account.add(got.baud == before.baud, "%u baud where %u was asked", unsigned{got.baud},
                    unsigned{asked.baud});
    if (got.dataBits != asked.dataBits)
        account.add(got.dataBits == before.dataBits, "%d data bits where %d were asked",
                    got.dataBits, asked.dataBits);
    if (got.parity != asked.parity)
        account.add(got.parity == before.parity, "%s where %s was asked", parityName(got.parity),
                    parityName(asked.parity));
    if (got.stopBits != asked.stopBits)
        account.add(got.stopBits == before.stopBits, "%s stop bit%s where %s %s asked",
                    stopName(got.stopBits), got.stopBits == StopBits::one ? "" : "s",
                    stopName(asked.stopBits), asked.stopBits == StopBits::one ? "was" : "were");
    if (got.xonXoff != asked.xonXoff)
        account.add(got.xonXoff == before.xonXoff, "XON/XOFF flow control %s where %s was asked",
                    onOff(got.xonXoff), onOff(asked.xonXoff));
    if (got.outCtsFlow != asked.outCtsFlow)
        account.add(got.outCtsFlow == before.outCtsFlow, "CTS flow control %s where %s was asked",
                    onOff(got.outCtsFlow), onOff(asked.outCtsFlow));
    if (account.empty()) return true;
    account.end();
    return false;
}
