// SPDX-License-Identifier: MIT
#pragma once

// The device-control syntax of serial line settings, read by our own code where the platform
// has no reader for it, as Windows' BuildCommDCB reads it (the settings text agreement test
// holds the two side by side): space-separated key=value pairs ("baud=8192 parity=N data=8
// stop=1"), keys and values in any case, or the older positional form ("8192,n,8,1" or
// "96,n,8,1,x"), either after an optional device name ("COM1: "). The MODE command's two-digit
// speeds stand for the classic rates ("96" is 9600).

#include <cstdint>
#include <string_view>

enum class Parity : unsigned char { none, even, odd, mark, space };
enum class StopBits : unsigned char { one, oneAndHalf, two };
enum class DtrControl : unsigned char { off, on, handshake };
enum class RtsControl : unsigned char { off, on, handshake, toggle };

// What the text can say about a line. The flow choices are kept so a text naming them is read
// faithfully, even though thInit overrides them.
struct LineSettings {
    std::uint32_t baud;
    Parity parity;
    int dataBits;
    StopBits stopBits;
    bool xonXoff;
    bool outDsrFlow;
    bool outCtsFlow;
    bool dsrSensitivity;
    bool infiniteTimeout; // "to": read and kept, but only timeouts records use it, never the line
    DtrControl dtr;
    RtsControl rts;
};

// Changes `line` as `text` says; keys absent from it keep their value. On a key or value it
// cannot read it returns false, leaves `line` as it was and sets `refused` to the part of `text`
// at fault: the whole key=value pair ("parity=Q"), or the positional field ("q" of
// "8192,q,8,1"; empty for an empty field), so the operator is told what to mend.
bool applySettingsText(std::string_view text, LineSettings& line, std::string_view& refused);
