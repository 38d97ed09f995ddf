// SPDX-License-Identifier: MIT
// What the system says of one serial port: filled by the platform's backend (ports.h), read by
// the chip rules (chip.h) and the verbs. Fixed text fields, "" when unknown.
#pragma once

enum class PortKind {
    Missing,        // no such device
    Usb,            // a USB serial bridge behind a kernel driver of its own (ftdi_sio, ch341, ...)
    UsbModem,       // a USB modem-class device (cdc_acm): its firmware makes the rate
    Uart,           // a UART on the board (8250/16550)
    NoUart,         // a ttyS name the kernel reserves with no UART behind it
    PseudoTerminal, // a pseudo-terminal: a program at the other end, no wire
    Other,          // a terminal device of some other kind
    UsbNoPort       // a USB serial chip no driver took, so no port (a bricked FTDI chip)
};

struct PortInfo {
    char device[256] = ""; // the path or name to open: /dev/ttyUSB0, COM3
    char byId[512] = "";   // its stable name, /dev/serial/by-id/..., when there is one
    char name[64] = "";    // the kernel's name: ttyUSB0 (Windows: the COM name)
    PortKind kind = PortKind::Missing;
    char driver[64] = ""; // the kernel driver (Windows: the driver service)
    bool usb = false;
    unsigned vid = 0, pid = 0;
    unsigned bcdDevice = 0; // the device release, which tells chip revisions apart
    unsigned bcdUsb = 0;    // the USB version it declares (0x0110, 0x0200)
    char manufacturer[128] = "";
    char product[128] = "";
    char serial[128] = "";
    bool serialKnown = false;    // false: the device has none (or the system cannot tell)
    int latencyMs = -1;          // an FTDI latency timer, -1 when there is none or it is not known
    long uartClock = 0;          // a board UART's input clock in Hz (0 when not known)
    char friendlyName[160] = ""; // Windows: what the Device Manager shows
    char hardwareId[256] = "";   // Windows: USB\VID_0403&PID_6001&REV_0600
    int problemCode = 0;    // Windows: the Device Manager's code (10: the device did not start)
    char access[1024] = ""; // lines: whether this user may open it, who holds it
    char unknown[256] = ""; // what this system cannot tell of the port
};
