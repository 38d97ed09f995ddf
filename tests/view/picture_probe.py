#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads a picture aldlview plot drew, for the tests: what a person looking at it would see.

  picture_probe.py png FILE COLOUR LEFT,RIGHT,BOTTOM,TOP ...
      prints "size W H", then per box (fractions of the picture from its bottom-left corner):
      "box N COUNT LEFTHALF RIGHTHALF": how many pixels are near COLOUR (rrggbb, antialiased edges included), and their mean
      height in the box (0 bottom, 1 top) in its left and right halves (-1 where there are none).
  picture_probe.py svg FILE
      prints "panels N" (the panels gnuplot drew) and "label TEXT" for each text, in order.

The PNG is decoded here with zlib alone (8-bit RGB or RGBA, as cairo writes), so the test needs
nothing beyond Python itself.
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "only 8-bit RGB or RGBA"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def png(path, colour, boxes):
    width, height, channels, rows = read_png(path)
    print("size", width, height)
    want = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    for n, box in enumerate(boxes):
        left, right, bottom, top = (float(v) for v in box.split(","))
        x0, x1 = int(left * width), int(right * width)
        y0, y1 = int((1 - top) * height), int((1 - bottom) * height)
        middle = (x0 + x1) // 2
        count, halves = 0, [[0, 0.0], [0, 0.0]]
        for y in range(y0, y1):
            line = rows[y]
            for x in range(x0, x1):
                p = line[x * channels:x * channels + 3]
                if all(abs(p[i] - want[i]) <= 64 for i in range(3)):
                    count += 1
                    half = halves[0 if x < middle else 1]
                    half[0] += 1
                    half[1] += (y1 - y) / max(y1 - y0, 1)
        means = ["%.3f" % (s / c) if c else "-1" for c, s in halves]
        print("box", n, count, *means)


def svg(path):
    root = ET.parse(path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    panels = set()
    for g in root.iter(ns + "g"):
        ident = g.get("id", "")
        if ident.startswith("gnuplot_plot_1"):
            panels.add(ident[len("gnuplot_plot_1"):])
    print("panels", len(panels))
    for text in root.iter(ns + "text"):
        content = "".join(text.itertext()).strip()
        if content:
            print("label", content)


if __name__ == "__main__":
    if sys.argv[1] == "png":
        png(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        svg(sys.argv[2])
