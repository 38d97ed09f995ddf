#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The pyserial way to read ALDL replies, as a Python user would write it with the limits
kurto's defaults name: a byte gap of t1 (inter_byte_timeout) and a whole read of
t2 * 80 + t3 ms (timeout).

    pyserial_reader.py DEVICE SAMPLES T1 [exact]

Every sample writes F4 56 01 B5, reads the 4 echo bytes, then the reply: by default one read
of up to 80 bytes that the timeouts end; with "exact" the 3 header bytes, then as many as the
length byte announces. Each reply is printed as kurto prints it.
"""
import sys

import serial

REQUEST = bytes([0xF4, 0x56, 0x01, 0xB5])
FRAME_MAX = 80
T2, T3 = 10, 50


def show(label, sample, data):
    print("%s %4d: %s" % (label, sample, ",".join("%02x" % b for b in data)))


def main():
    device, samples, t1 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    exact = len(sys.argv) > 4
    port = serial.Serial(device, baudrate=8192, timeout=(T2 * FRAME_MAX + T3) / 1000,
                         inter_byte_timeout=t1 / 1000)
    for sample in range(samples):
        port.write(REQUEST)
        show("Echo   ", sample, port.read(len(REQUEST)))
        if exact:
            reply = port.read(3)
            if len(reply) == 3:
                reply += port.read((reply[1] - 0x55) & 0xFF)
        else:
            reply = port.read(FRAME_MAX)
        if reply:
            show("Reply  ", sample, reply)
    port.close()


if __name__ == "__main__":
    main()
