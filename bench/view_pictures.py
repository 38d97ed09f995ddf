#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""aldlview's pictures: how long plot takes over a long log, and what watch costs while it follows.

    bench/view_pictures.py [--smoke] [--build DIR]

Prints a Markdown section (bench/run appends it to its table). Uses the programs of a release build
(DIR/bin, default build-bench/, which bench/run makes):

- plot: a log of 400,000 replies of the simulator's stream (made from a short real run of aldlsim
  and kurto, the replies repeated 100 ms apart) drawn as a PNG and an SVG of the definition's first
  four values, against aldlview csv of the same log and against gnuplot alone drawing the same
  data (--script), so what is aldlview's and what is gnuplot's shows;
- watch: aldlview watch in an 80x24 tmux pane following a log that a small writer appends to at
  10 lines a second for a minute; its CPU time (user + system, /proc/PID/stat) over that minute.

--smoke: 10,000 lines and 5 seconds, to prove it runs; the figures then mean nothing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFINITION = ROOT / "definitions" / "a274-lt1-f-car.toml"
REQUEST = "f4 57 01 00"
PLOT_GOAL_S = 10  # a picture a user waits for, not one they leave for
WATCH_GOAL_PERCENT = 2.0


def log(text):
    print(text, file=sys.stderr, flush=True)


def timed(argv, **kwargs):
    start = time.monotonic()
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, argv))}: status {result.returncode}: {result.stderr}")
    return elapsed


def template_replies(bin_dir, work, samples):
    """The byte lists of a short real run: aldlsim's engine, kurto's log."""
    subprocess.run([bin_dir / "aldlsim", "--", bin_dir / "kurto", "-p", "{}", "-r", REQUEST,
                    "-n", str(samples), "-w", "0", "-f", work / "template"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    lines = (work / "template.alg").read_text().splitlines()
    return [line.split(",", 1)[1] for line in lines if "," in line]


def stamp(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000 % 24, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def long_log(path, replies, count):
    start = 6 * 3600 * 1000
    with open(path, "w", newline="") as out:
        for i in range(count):
            out.write(f"{stamp(start + i * 100)},{replies[i % len(replies)]}\r\n")


def bench_plot(bin_dir, work, replies, count, runs):
    big = work / "long.alg"
    long_log(big, replies, count)
    aldlview = bin_dir / "aldlview"
    png = [timed([aldlview, "plot", DEFINITION, big, "-o", work / "long.png"]) for _ in range(runs)]
    svg = timed([aldlview, "plot", DEFINITION, big, "-o", work / "long.svg"])
    csv = [timed([aldlview, "csv", DEFINITION, big, "-o", work / "long.csv"]) for _ in range(runs)]
    script = work / "long.gp"
    timed([aldlview, "plot", DEFINITION, big, "-o", work / "again.png", "--script", script])
    gnuplot = [timed(["gnuplot", script]) for _ in range(runs)]
    return {
        "lines": count,
        "log_mb": big.stat().st_size / 1e6,
        "png_s": statistics.median(png),
        "svg_s": svg,
        "svg_mb": (work / "long.svg").stat().st_size / 1e6,
        "csv_s": statistics.median(csv),
        "gnuplot_s": statistics.median(gnuplot),
        "data_mb": (work / "long.dat").stat().st_size / 1e6,
    }


def cpu_ticks(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of the line)


def bench_watch(bin_dir, work, replies, seconds):
    tmux = shutil.which("tmux")
    if tmux is None:
        return {"missing": "tmux is not installed"}
    socket = work / "tmux.sock"
    target = work / "live.alg"
    base = [tmux, "-S", socket, "-f", "/dev/null"]
    command = f"exec env LANG=C.UTF-8 {bin_dir / 'aldlview'} watch {DEFINITION} {target}"
    subprocess.run(base + ["-u", "new-session", "-d", "-s", "bench", "-x", "80", "-y", "24",
                           command], check=True)
    try:
        pid = int(subprocess.run(base + ["display-message", "-p", "-t", "bench", "#{pane_pid}"],
                                 capture_output=True, text=True, check=True).stdout)
        # The writer: kurto's pace at 10 samples a second, each line whole in one write.
        warm_up, period = 2.0, 0.1
        start = time.monotonic()
        measured_from = None
        before = 0
        i = 0
        while True:
            now = time.monotonic()
            if measured_from is None and now - start >= warm_up:
                measured_from, before = now, cpu_ticks(pid)
            if measured_from is not None and now - measured_from >= seconds:
                break
            wall = datetime.now()
            line = f"{wall:%H:%M:%S}.{wall.microsecond // 1000:03d},{replies[i % len(replies)]}\r\n"
            with open(target, "a", newline="") as out:
                out.write(line)
            i += 1
            time.sleep(max(0.0, start + i * period - time.monotonic()))
        used = (cpu_ticks(pid) - before) / os.sysconf("SC_CLK_TCK")
        elapsed = time.monotonic() - measured_from
        pane = subprocess.run(base + ["capture-pane", "-p", "-t", "bench"], capture_output=True,
                              text=True).stdout
        shown = next((l.split()[0] for l in pane.splitlines() if " replies " in l), "?")
        return {"percent": 100 * used / elapsed, "seconds": elapsed, "written": i, "shown": shown}
    finally:
        subprocess.run(base + ["kill-server"], stderr=subprocess.DEVNULL)


def section(plot, watch, smoke):
    lines = ["## aldlview plot and watch", ""]
    if smoke:
        lines += ["A smoke run: its figures mean nothing.", ""]
    lines += ["| figure | goal | result |", "|---|---|---|"]
    p = plot
    ok = "✓" if p["png_s"] <= PLOT_GOAL_S else "✗"
    lines.append(f"| plot, {p['lines']:,}-line log ({p['log_mb']:.0f} MB) to PNG, 4 panels | "
                 f"≤ {PLOT_GOAL_S} s {ok} | {p['png_s']:.2f} s |")
    lines.append(f"| of that, gnuplot alone drawing the same data | – | {p['gnuplot_s']:.2f} s |")
    lines.append(f"| plot to SVG | – | {p['svg_s']:.2f} s ({p['svg_mb']:.0f} MB) |")
    lines.append(f"| csv of the same log | – | {p['csv_s']:.2f} s |")
    lines.append(f"| data handed to gnuplot | once | one file of {p['data_mb']:.1f} MB, read by all "
                 "four panels |")
    if "missing" in watch:
        lines.append(f"| watch at 10 samples/s, CPU | < {WATCH_GOAL_PERCENT:g} % of a core | "
                     f"not available: {watch['missing']} |")
    else:
        ok = "✓" if watch["percent"] < WATCH_GOAL_PERCENT else "✗"
        lines.append(f"| watch at 10 samples/s, CPU over {watch['seconds']:.0f} s | "
                     f"< {WATCH_GOAL_PERCENT:g} % of a core {ok} | {watch['percent']:.2f} % "
                     f"({watch['written']} lines written, {watch['shown']} shown) |")
    lines += ["",
              "Times are wall-clock medians of three runs on an otherwise idle log; the log is a "
              "short aldlsim and kurto run's replies repeated 100 ms apart. watch's CPU is its "
              "user and system time from /proc/PID/stat while a writer appends a line every 100 "
              "ms, in an 80x24 tmux pane; the terminal's own (tmux's) is not counted."]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--smoke", action="store_true", help="a short run, to prove it runs")
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench",
                        help="the build whose bin/ holds aldlview, aldlsim and kurto")
    args = parser.parse_args()
    bin_dir = args.build.resolve() / "bin"
    for program in ("aldlview", "aldlsim", "kurto"):
        if not (bin_dir / program).exists():
            log(f"bench: no {bin_dir / program}: build it first (bench/run does)")
            return 1
    if shutil.which("gnuplot") is None:
        log("bench: gnuplot is not installed (Debian: gnuplot-nox)")
        return 1
    with tempfile.TemporaryDirectory(prefix="aldlview-bench-") as folder:
        work = Path(folder)
        log("bench: aldlview: a short real run for the replies")
        replies = template_replies(bin_dir, work, 20 if args.smoke else 200)
        count = 10_000 if args.smoke else 400_000
        log(f"bench: aldlview plot over {count:,} lines")
        plot = bench_plot(bin_dir, work, replies, count, 1 if args.smoke else 3)
        log("bench: aldlview watch at 10 lines a second")
        watch = bench_watch(bin_dir, work, replies, 5 if args.smoke else 60)
    print(section(plot, watch, args.smoke))
    return 0


if __name__ == "__main__":
    sys.exit(main())
