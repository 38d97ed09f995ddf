// SPDX-License-Identifier: MIT
// The line settings text reader over arbitrary texts. A text it refuses leaves the settings as
// they were and names a part of itself as the fault; whether a text is taken never depends on the
// settings it is applied to; what it sets is always a line the port can be given; and the settings
// it makes, written out as a text of their own, read back to the same settings.
#include "fuzz_check.h"

#include "settings_text.h"

#include <string>
#include <string_view>

namespace {

constexpr LineSettings aldl{8192,  Parity::none, 8,     StopBits::one,  false,         false,
                            false, false,        false, DtrControl::on, RtsControl::on};
constexpr LineSettings other{300,
                             Parity::mark,
                             5,
                             StopBits::two,
                             true,
                             true,
                             true,
                             true,
                             true,
                             DtrControl::handshake,
                             RtsControl::toggle};

// Field by field: padding is no setting.
bool same(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits && a.xonXoff == b.xonXoff && a.outDsrFlow == b.outDsrFlow &&
           a.outCtsFlow == b.outCtsFlow && a.dsrSensitivity == b.dsrSensitivity &&
           a.infiniteTimeout == b.infiniteTimeout && a.dtr == b.dtr && a.rts == b.rts;
}

bool valid(const LineSettings& line) {
    return line.baud > 0 && line.dataBits >= 5 && line.dataBits <= 8 &&
           line.parity <= Parity::space && line.stopBits <= StopBits::two &&
           line.dtr <= DtrControl::handshake && line.rts <= RtsControl::toggle;
}

std::string textOfLine(const LineSettings& line) {
    constexpr const char* parities[] = {"n", "e", "o", "m", "s"};
    constexpr const char* stops[] = {"1", "1.5", "2"};
    constexpr const char* dtrs[] = {"off", "on", "hs"};
    constexpr const char* rtss[] = {"off", "on", "hs", "tg"};
    const auto onOff = [](bool on) { return on ? "on" : "off"; };
    return "baud=" + std::to_string(line.baud) +
           " parity=" + parities[static_cast<int>(line.parity)] +
           " data=" + std::to_string(line.dataBits) +
           " stop=" + stops[static_cast<int>(line.stopBits)] + " xon=" + onOff(line.xonXoff) +
           " odsr=" + onOff(line.outDsrFlow) + " octs=" + onOff(line.outCtsFlow) +
           " idsr=" + onOff(line.dsrSensitivity) + " to=" + onOff(line.infiniteTimeout) +
           " dtr=" + dtrs[static_cast<int>(line.dtr)] + " rts=" + rtss[static_cast<int>(line.rts)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LineSettings first = aldl;
    LineSettings second = other;
    std::string_view refused;
    const bool taken = applySettingsText(text, first, refused);
    std::string_view refusedAgain;
    require(applySettingsText(text, second, refusedAgain) == taken,
            "whether a text is taken does not depend on the settings");
    if (!taken) {
        require(same(first, aldl) && same(second, other), "a refused text changes nothing");
        require(refused.data() >= text.data() &&
                    refused.data() + refused.size() <= text.data() + text.size(),
                "the part named as refused lies inside the text");
        require(refused == refusedAgain, "the same part is named whatever the settings");
        return 0;
    }
    require(valid(first) && valid(second), "a text taken sets a line the port can be given");

    LineSettings again = first;
    require(applySettingsText(text, again, refused) && same(again, first),
            "applying it twice is once");

    const std::string written = textOfLine(first);
    LineSettings back = other;
    require(applySettingsText(written, back, refused) && same(back, first),
            "the settings, written as a text, read back the same");
    return 0;
}
