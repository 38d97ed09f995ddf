// SPDX-License-Identifier: MIT
// Windows names a device by text ids: a hardware id (USB\VID_0403&PID_6001&REV_0600) and an
// instance id (USB\VID_0403&PID_6001\A50285BI). Reading them is plain text work, kept apart
// from the SetupAPI calls so it is tested on every build.
#pragma once

#include "port_info.h"

// The USB ids and the release in `hardwareId` into `port` (usb set when it has a VID_).
void readHardwareId(const char* hardwareId, PortInfo& port);

// The serial number in `instanceId`, when the device has one: USB\VID_..&PID_..\SERIAL, or
// FTDI's own FTDIBUS\VID_0403+PID_6001+SERIALA\0000 (the serial and a port letter). Windows
// makes an id with '&' in it (5&2a3b&0&2) for a device without one, tied to its USB socket.
void readInstanceId(const char* instanceId, PortInfo& port);
