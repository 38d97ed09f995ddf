// SPDX-License-Identifier: MIT
#include "parser.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<WbProtocolInfo, WB_PROTOCOL_COUNT> kProtocols{{
    {WbProtocol::innovate, "innovate", "baud=19200 parity=N data=8 stop=1", "", 82,
     "Innovate Serial Protocol 2 (MTS) and Serial Protocol 1 (LM-1)"},
    {WbProtocol::aem, "aem", "baud=9600 parity=N data=8 stop=1",
     "baud=19200 parity=N data=8 stop=1", 100, "AEM 30-0300 X-Series UEGO gauge manual"},
    {WbProtocol::plx, "plx", "baud=19200 parity=N data=8 stop=1", "", 100,
     "PLX iMFD Serial Protocol"},
    {WbProtocol::techedge, "techedge", "baud=19200 parity=N data=8 stop=1", "", 80,
     "Tech Edge's WBo2 logging page"},
}};

} // namespace

const WbProtocolInfo& protocolInfo(WbProtocol protocol) {
    return kProtocols[static_cast<std::size_t>(protocol)];
}

const WbProtocolInfo& protocolAt(int index) {
    return kProtocols[static_cast<std::size_t>(index)];
}

const WbProtocolInfo* findProtocol(const char* name) {
    for (const WbProtocolInfo& info : kProtocols)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

void parserStart(WbParser& parser, WbProtocol protocol, int sensor) {
    parser = WbParser{};
    parser.protocol = protocol;
    parser.sensor = sensor;
}

bool parserPush(WbParser& parser, std::uint8_t byte, WbReading& out) {
    switch (parser.protocol) {
    case WbProtocol::innovate:
        return innovatePush(parser, byte, out);
    case WbProtocol::aem:
        return aemPush(parser, byte, out);
    case WbProtocol::plx:
        return plxPush(parser, byte, out);
    case WbProtocol::techedge:
        return techedgePush(parser, byte, out);
    }
    return false;
}
