// SPDX-License-Identifier: MIT
// What the system knows of its serial ports, one backend per platform: Linux reads sysfs and
// /dev (ports_posix.cpp), Windows the registry and SetupAPI (ports_win32.cpp).
#pragma once

#include "port_info.h"

enum { PORTS_MAX = 64 };

// Every serial port the system has, sorted by name, into `ports` (room for `max`); also USB
// serial chips that no driver took (they have no port, and are named so). Returns how many.
int findPorts(PortInfo* ports, int max);

// The pseudo-terminals open now (the simulator's among them), by device path only, sorted, into
// `ports`. Returns how many; 0 where the system has none.
int findPseudoTerminals(PortInfo* ports, int max);

// Fills `port` for the port `device` names (a path, a by-id name, COM3). false when there is
// no such port; `port.kind` is then Missing and `port.device` holds the name.
bool describePort(const char* device, PortInfo& port);

// Sets an FTDI port's latency timer to `ms`. Returns 0, or -1 with why in `why`.
int setLatencyTimer(const PortInfo& port, int ms, char* why, int size);

// Whether this system can set a latency timer at all, and how it is made to last: lines for
// the operator, each ending in a newline.
const char* latencyLastingAdvice();
