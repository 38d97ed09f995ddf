#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The first thing a user would write to turn a .alg log into CSV by a definition: Python's csv
module and tomllib, row by row. bench/aldlview_csv times `aldlview csv` against it.

    bench/python_csv.py DEF LOG.alg OUT.csv
"""
import csv
import sys
import tomllib

RUN_GAP_MS = 10000
DAY_MS = 24 * 3600 * 1000


def value_of(v, data):
    at = v["byte"] + 2
    if v.get("bits", 8) == 16:
        raw = data[at] * 256 + data[at + 1]
        if v.get("signed") and raw >= 0x8000:
            raw -= 0x10000
    else:
        raw = data[at]
        if v.get("signed") and raw >= 0x80:
            raw -= 0x100
    table = v.get("table")
    if table is None:
        return raw * v.get("scale", 1.0) + v.get("add", 0.0)
    if raw <= table[0][0]:
        return table[0][1]
    if raw >= table[-1][0]:
        return table[-1][1]
    for (x0, y0), (x1, y1) in zip(table, table[1:]):
        if raw <= x1:
            return y0 + (y1 - y0) * (raw - x0) / (x1 - x0)


def main():
    definition_path, log_path, out_path = sys.argv[1:4]
    with open(definition_path, "rb") as f:
        d = tomllib.load(f)
    values, flags, codes = d.get("value", []), d.get("flag", []), d.get("code", [])
    with open(log_path, newline="") as log, open(out_path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["Time", "Clock", "Run"] + [v["name"] for v in values] + [f["name"] for f in flags]
                        + ["Codes", "Checksum"])
        writer.writerow(["s", "", ""] + [v.get("units", "") for v in values] + [""] * len(flags)
                        + ["", ""])
        last = None
        elapsed = 0
        run = 1
        for row in csv.reader(log):
            h, m, s = row[0].split(":")
            ms = (int(h) * 60 + int(m)) * 60000 + round(float(s) * 1000)
            if last is not None:
                # A run goes on over midnight; back in time, or a pause over 10 s, is another.
                step = ms - last
                if step < 0 and step + DAY_MS <= RUN_GAP_MS:
                    step += DAY_MS
                elif step > RUN_GAP_MS or step < -DAY_MS // 2:
                    step += DAY_MS if step < 0 else 0
                    run += 1
                elif step < 0:
                    step = 0
                    run += 1
                elapsed += step
            last = ms
            data = [int(b) for b in row[1:]]
            if len(data) < d["length"] or data[0] != d["id"] or data[2] != d["mode"]:
                continue
            cells = [f"{elapsed / 1000:.3f}", row[0], str(run)]
            for v in values:
                cells.append(f"{value_of(v, data):.{v.get('decimals', 2)}f}")
            for f in flags:
                bit = data[f["byte"] + 2] >> f["bit"] & 1
                cells.append(str(1 - bit if f.get("invert") else bit))
            cells.append(" ".join(str(c["number"]) for c in codes
                                  if data[c["byte"] + 2] >> c["bit"] & 1))
            cells.append("ok" if sum(data[:d["length"]]) % 256 == 0 else "bad")
            writer.writerow(cells)


if __name__ == "__main__":
    main()
