// SPDX-License-Identifier: MIT
// This machine's addresses and name, for the URLs serve prints when it listens beyond loopback
// and for the Host names it answers to. One backend per platform.
#pragma once

#include <string>
#include <vector>

// The IPv4 addresses of the interfaces that are up, loopback left out, in the system's order
// ("192.168.43.17").
std::vector<std::string> machineAddresses();

// The machine's host name, or "" when the system gives none.
std::string machineName();
