// SPDX-License-Identifier: MIT
#include "host_addresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs first.
#include <iphlpapi.h>

#include <vector>

std::vector<std::string> machineAddresses() {
    std::vector<std::string> out;
    ULONG size = 16384;
    std::vector<unsigned char> room;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        room.resize(size);
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.data()), &size);
    }
    if (result != NO_ERROR) return out;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (auto* one = adapter->FirstUnicastAddress; one != nullptr; one = one->Next) {
            if (one->Address.lpSockaddr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = "";
            auto* v4 = reinterpret_cast<sockaddr_in*>(one->Address.lpSockaddr);
            if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr)
                out.push_back(text);
        }
    }
    return out;
}

std::string machineName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}
