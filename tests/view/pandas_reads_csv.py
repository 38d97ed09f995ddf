#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# pandas opens aldlview's CSV as it stands: with both header rows as a column index, and with the
# units row skipped. Exits 77 (skipped) where pandas is not installed.
import os
import subprocess
import sys
import tempfile

try:
    import pandas
except ImportError:
    print("pandas is not installed (Debian: python3-pandas)")
    sys.exit(77)

ALDLVIEW = sys.argv[1]

DEFINITION = """name = "pandas test"
id = 0xF4
mode = 1
length = 8

[[value]]
name = "Speed, road"
byte = 1
scale = 0.5
units = "km/h"
decimals = 1

[[value]]
name = "Coolant \\"CTS\\""
byte = 2
add = -40
units = "°C"
decimals = 0

[[flag]]
name = "Closed loop"
byte = 4
bit = 7

[[code]]
number = 13
text = "Oxygen sensor circuit open"
byte = 4
bit = 0

[[code]]
number = 14
text = "Coolant sensor high"
byte = 4
bit = 1
"""


def reply(stamp, data, bad_sum=False):
    frame = [0xF4, 0x5A, 1] + data
    frame.append((-sum(frame) + (1 if bad_sum else 0)) % 256)
    return stamp + "," + ",".join(str(b) for b in frame) + "\r\n"


with tempfile.TemporaryDirectory() as folder:
    definition = os.path.join(folder, "stream.toml")
    log = os.path.join(folder, "drive.alg")
    csv = os.path.join(folder, "drive.csv")
    with open(definition, "w", encoding="utf-8") as f:
        f.write(DEFINITION)
    with open(log, "w", encoding="ascii", newline="") as f:
        f.write(reply("10:00:00.000", [100, 60, 0, 0x80]))
        f.write(reply("10:00:00.250", [101, 130, 0, 0x03], bad_sum=True))
        f.write(reply("10:00:01.500", [0, 0, 0, 0x01]))
    subprocess.run([ALDLVIEW, "csv", definition, log, "-o", csv], check=True)

    names = ["Time", "Clock", "Run", "Speed, road", 'Coolant "CTS"', "Closed loop", "Codes", "Checksum"]

    both = pandas.read_csv(csv, header=[0, 1])
    assert list(both.columns.get_level_values(0)) == names, both.columns
    units = list(both.columns.get_level_values(1))
    assert [units[0], units[3], units[4]] == ["s", "km/h", "°C"], both.columns
    assert len(both) == 3
    assert list(both[("Time", "s")]) == [0.0, 0.25, 1.5]
    assert list(both[("Speed, road", "km/h")]) == [50.0, 50.5, 0.0]
    assert list(both[('Coolant "CTS"', "°C")]) == [20, 90, -40]

    plain = pandas.read_csv(csv, skiprows=[1])
    assert list(plain.columns) == names, plain.columns
    assert list(plain["Closed loop"]) == [1, 0, 0]
    assert plain["Closed loop"].dtype.kind == "i"
    assert [str(c) for c in plain["Codes"].fillna("")] == ["", "13 14", "13"]
    assert list(plain["Checksum"]) == ["ok", "bad", "ok"]
    assert plain["Time"].dtype.kind == "f"
    assert list(plain["Clock"]) == ["10:00:00.000", "10:00:00.250", "10:00:01.500"]
    assert list(plain["Run"]) == [1, 1, 1]
    assert plain["Run"].dtype.kind == "i"

print("pandas read the CSV both ways")
