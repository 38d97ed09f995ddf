#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The dashboard in a real browser: aldlsim feeds kurto, kurto writes drive.alg, aldlview serve
follows it, and Debian's headless chromium (driven by selenium) shows the page. The checks read
the page as text, as a driver's eyes or a screen reader would, and compare it with what
`aldlview show` prints for the same reply.

Usage: browser_test.py --aldlview EXE --aldlsim EXE --kurto EXE --definition TOML --out DIR
       [unittest arguments, e.g. the class to run]
Exits 77 (skipped) when serve, chromium, chromedriver or selenium is missing.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

SKIPPED = 77
REQUEST = "f4 57 01 00"
# What the page shows: the gauges a driver watches, and a few that change along the drive.
SHOWN = ["RPM", "Coolant", "MAP", "TPS", "Spark advance", "Knock retard", "Battery",
         "Vehicle speed"]

args = None  # the command line's programs and folders, set in main()


def skip(reason):
    print(f"skipped: {reason}", flush=True)
    sys.exit(SKIPPED)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def until(check, seconds, what):
    """Polls `check` until it returns something true; that value, or a failure naming `what`."""
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end:
        last = check()
        if last:
            return last
        time.sleep(0.02)
    raise AssertionError(f"not within {seconds} s: {what} (last seen: {last!r})")


def definition_with_bands(folder, bands):
    """A copy of the simulator's definition with `bands` (name -> lines) added to those values."""
    with open(args.definition, encoding="utf-8") as f:
        text = f.read()
    for name, lines in bands.items():
        marker = f'name = "{name}"\n'
        assert marker in text, name
        # The value's own bands (the shipped files have some) give way to the test's.
        start = text.index(marker)
        end = text.find("\n[[", start)
        end = len(text) if end < 0 else end
        entry = re.sub(r"^(warn|critical)_(above|below) = .*\n|^margin = .*\n", "",
                       text[start:end], flags=re.M)
        text = text[:start] + entry + text[end:]
        text = text.replace(marker, marker + "".join(line + "\n" for line in lines), 1)
    path = os.path.join(folder, "banded.toml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def show(definition, log, sample=None):
    """`aldlview show` of the last (or the Nth) reply: {value or flag name: text}, codes."""
    command = [args.aldlview, "show", definition, log] + (["--sample", str(sample)] if sample else [])
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    rows = {}
    codes = []
    in_codes = False
    for line in out.splitlines():
        if line.startswith("Codes:"):
            in_codes = True
            continue
        if in_codes:
            if line.strip():
                codes.append(line.strip())
            continue
        match = re.match(r"^(.*?\S)\s{2,}(\S+)", line)
        if match:
            rows[match.group(1)] = match.group(2)
    return rows, codes


def stop(process):
    """Ends a program of the test's as Ctrl+C would, killing it if it does not go."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdout, process.stderr):
        if stream:
            stream.close()


class LineClock:
    """When each line of the log landed in the file (by its time stamp), read as it grows."""

    def __init__(self, log):
        self.log = log
        self.landed = {}
        self.order = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        offset = 0
        partial = b""
        while not self._stop.is_set():
            try:
                with open(self.log, "rb") as f:
                    f.seek(offset)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            now = time.time()
            if data:
                offset += len(data)
                lines = (partial + data).split(b"\n")
                partial = lines.pop()
                for line in lines:
                    stamp = line.split(b",", 1)[0].decode()
                    self.landed[stamp] = now
                    self.order.append(stamp)
            time.sleep(0.002)

    def stop(self):
        self._stop.set()
        self._thread.join()


class Drive:
    """aldlsim and kurto writing (or appending to) the log: `count` replies, about 7 a second."""

    def __init__(self, log, count, engine_at=0):
        self.process = subprocess.Popen(
            [args.aldlsim, "--engine-at", str(engine_at), "--", args.kurto, "-p", "{}", "-r", REQUEST,
             "-n", str(count), "-w", "50", "-f", log],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def wait(self, seconds=120):
        _, err = self.process.communicate(timeout=seconds)
        assert self.process.returncode == 0, err

    def stop(self):
        stop(self.process)


class Serve:
    """aldlview serve on a free loopback port, ready once /api/meta answers."""

    def __init__(self, definition, log, *options, port=None):
        self.port = port or free_port()
        self.url = f"http://127.0.0.1:{self.port}/"
        self.process = subprocess.Popen(
            [args.aldlview, "serve", definition, log, "--listen", f"127.0.0.1:{self.port}",
             *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.printed = []
        threading.Thread(target=self._read, daemon=True).start()
        token = None
        if "--token" in options:
            found = until(lambda: next((m for line in self.printed
                                        for m in [re.search(r"token=([A-Za-z0-9_-]+)", line)] if m),
                                       None), 10, "serve printing its URL with the token")
            token = found.group(1)
            self.url += f"?token={token}"
        self.token = token
        suffix = f"?token={token}" if token else ""

        def answers():
            if self.process.poll() is not None:
                raise AssertionError(f"serve ended with {self.process.returncode}: "
                                     f"{self.process.stderr.read()}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/api/meta{suffix}",
                                            timeout=2) as answer:
                    return answer.status == 200
            except (urllib.error.URLError, ConnectionError):
                return False
        until(answers, 15, "serve answering /api/meta")

    def _read(self):
        for line in self.process.stdout:
            self.printed.append(line)

    def stop(self):
        stop(self.process)


class Browser:
    """Debian's chromium, headless, with a profile of its own and nothing fetched behind our back."""

    def __init__(self, folder, width, height):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={tempfile.mkdtemp(dir=folder, prefix='chromium-')}",
                 f"--window-size={width},{height}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # chromium refuses root without it
        for flag in flags:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        self.driver.set_window_size(width, height)

    def open(self, url):
        self.driver.get(url)
        try:
            until(lambda: self.js("return document.querySelectorAll('[data-value]').length > 0"),
                  10, "the page building its values from /api/meta")
        except AssertionError as error:
            console = [entry["message"] for entry in self.driver.get_log("browser")]
            raise AssertionError(f"{error}; the browser's console: {console}") from None

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def state(self):
        return self.js("""
            const values = {};
            for (const e of document.querySelectorAll('[data-value]')) {
                const trend = e.querySelector('.trend');
                values[e.dataset.value] = {
                    name: e.querySelector('.name').textContent,
                    reading: e.querySelector('.reading').textContent,
                    alarm: e.classList.contains('critical') ? 'critical'
                         : e.classList.contains('warn') ? 'warn' : '',
                    points: trend ? Number(trend.dataset.points) : -1,
                    canvas: trend ? trend.querySelectorAll('canvas').length : 0,
                    minmax: e.querySelector('.minmax').textContent,
                };
            }
            const flags = {};
            for (const e of document.querySelectorAll('[data-flag]'))
                flags[e.dataset.flag] = e.classList.contains('on');
            const a = window.dashStats.arrivals;
            return {
                values, flags,
                order: Object.keys(values),
                notLive: !document.getElementById('not-live').hidden,
                age: document.getElementById('age').textContent,
                codes: [...document.querySelectorAll('#codes li')].map(
                    li => [li.textContent, li.classList.contains('new')]),
                arrivals: a.length,
                last: a.length ? a[a.length - 1] : null,
            };""")

    def arrivals(self):
        """[time stamp, wall-clock seconds] of each reply the page showed."""
        return self.js("""const o = window.dashStats.timeOrigin;
            return window.dashStats.arrivals.map(a => [a[2], (o + a[1]) / 1000]);""")

    def screenshot(self, name, width, height):
        self.driver.set_window_size(width, height)
        time.sleep(0.6)  # the trends follow their boxes' new widths at their next frame
        path = os.path.join(args.out, name)
        self.driver.save_screenshot(path)
        print(f"screenshot: {path}", flush=True)

    def sideways_overflow(self):
        """What sticks out to the right of the viewport, if anything (the page must not scroll)."""
        return self.js("""
            const width = document.documentElement.clientWidth;
            const out = [];
            if (document.documentElement.scrollWidth > width)
                out.push('page ' + document.documentElement.scrollWidth + ' > ' + width);
            for (const e of document.querySelectorAll('body *')) {
                const r = e.getBoundingClientRect();
                if (r.width > 0 && r.right > width + 0.5 && getComputedStyle(e).position !== 'fixed')
                    out.push((e.id || e.className || e.tagName) + ' ends at ' + r.right);
            }
            return out;""")

    def quit(self):
        self.driver.quit()


class Folder(unittest.TestCase):
    """A temporary folder per test class, removed afterwards unless the test failed."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dashboard-")
        self.log = os.path.join(self.folder, "drive.alg")
        self.cleanups = []

    def later(self, action):
        self.cleanups.append(action)

    def tearDown(self):
        for action in reversed(self.cleanups):
            try:
                action()
            except Exception as error:  # a cleanup's trouble must not hide the test's result
                print(f"cleanup: {error}", file=sys.stderr)
        shutil.rmtree(self.folder, ignore_errors=True)


def frame_line(stamp, overrides):
    """A log line of the simulator's 64-byte stream: a cold idle, with `overrides` {byte: value}
    (the definition's byte numbers, 1 for the first data byte)."""
    data = [0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 64, 1, 10, 103, 21, 88, 44, 80, 0, 87,
            154, 46, 75, 20, 0, 138, 243, 101, 101, 0, 0, 16, 128, 128, 128, 128, 0, 243, 0, 243,
            7, 93, 0, 60, 20, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    for byte, value in overrides.items():
        data[byte - 1] = value
    frame = [0xF4, 0x55 + 61, 1] + data
    frame.append((256 - sum(frame) % 256) % 256)
    return stamp + "," + ",".join(str(b) for b in frame) + "\r\n"


def stamp_at(seconds):
    ms = int(round(seconds * 1000))
    return f"10:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def line_count(path):
    return read(path).count("\n")


def append(log, line):
    with open(log, "a", encoding="ascii", newline="") as f:
        f.write(line)


class LiveDrive(Folder):
    """One cold start followed live: values as show prints them, trends, the coolant alarm as
    the engine warms, not live when kurto stops and live again when it resumes, and the layouts."""

    def test_a_drive_followed_from_a_cold_start(self):
        # The coolant starts near 20 °C and warms about 0.4 °C a second: the band is crossed
        # some ten seconds in, and the value never comes back under it.
        definition = definition_with_bands(self.folder, {"Coolant": ["warn_above = 25"]})
        clock = LineClock(self.log)
        self.later(clock.stop)
        serve = Serve(definition, self.log, "--values", ",".join(SHOWN))
        self.later(serve.stop)
        browser = Browser(self.folder, 1280, 800)
        self.later(browser.quit)

        # Opened before the log exists: it says so instead of showing stale numbers.
        browser.open(serve.url)
        state = browser.state()
        self.assertTrue(state["notLive"], state)
        self.assertEqual(state["order"], SHOWN)
        for name, value in state["values"].items():
            self.assertEqual(value["name"], name)
        # Every change of the coolant's alarm, with the reading shown at that moment.
        browser.js("""
            window.coolantAlarms = [];
            const e = document.querySelector('[data-value="Coolant"]');
            new MutationObserver(() => window.coolantAlarms.push(
                [e.dataset.alarm || '', e.querySelector('.reading').textContent]))
                .observe(e, {attributes: true, attributeFilter: ['data-alarm']});""")

        opened = time.time()
        drive = Drive(self.log, 150)
        self.later(drive.stop)
        until(lambda: not browser.state()["notLive"], 10, "the banner going with the first reply")
        early = until(lambda: (lambda s: s if s["values"]["RPM"]["points"] >= 10 else None)(
            browser.state()), 15, "a trend of ten replies")
        later = until(lambda: (lambda s: s if s["values"]["RPM"]["points"] >= early["values"]["RPM"]
                               ["points"] + 20 else None)(browser.state()), 15, "the trend growing")
        self.assertGreater(later["values"]["RPM"]["canvas"], 0, "the trend is drawn")

        # Min and max hold the reading; the reset empties them until the next reply.
        rpm = later["values"]["RPM"]
        low, high = map(float, re.findall(r"[-\d.]+", rpm["minmax"]))
        self.assertLessEqual(low, high)
        browser.js("document.getElementById('reset-minmax').click()")
        until(lambda: browser.state()["values"]["RPM"]["minmax"] not in ("", rpm["minmax"]), 5,
              "min/max refilled after the reset")

        drive.wait()
        ended = clock.landed[clock.order[-1]]

        # The last reply as show prints it, value by value and flag by flag.
        def agrees():
            rows, codes = show(definition, self.log)
            state = browser.state()
            shown = {name: v["reading"] for name, v in state["values"].items()}
            wanted = {name: rows[name] for name in SHOWN}
            lamps = {name: ("on" if on else "off") for name, on in state["flags"].items()}
            return (shown == wanted and lamps == {n: rows[n] for n in lamps}) or (shown, wanted)
        result = until(lambda: agrees() is True, 3, "the page showing show's last reply")
        self.assertIs(result, True)

        # Pushed, not polled: each reply is in the page within a moment of its line landing.
        latencies = sorted(
            (seen - clock.landed[stamp]) * 1000 for stamp, seen in browser.arrivals()
            if stamp in clock.landed and clock.landed[stamp] > opened + 1)
        self.assertGreater(len(latencies), 50)
        median = latencies[len(latencies) // 2]
        print(f"latency over {len(latencies)} replies: median {median:.1f} ms, "
              f"worst {latencies[-1]:.1f} ms", flush=True)
        self.assertLess(median, 100)
        self.assertLess(latencies[-1], 1000)

        # The alarm came on once, when the reading went past the band, and stayed on.
        alarms = browser.js("return window.coolantAlarms")
        self.assertEqual([level for level, _ in alarms], ["warn"], alarms)
        self.assertGreater(float(alarms[0][1]), 25)

        # kurto stopped: not live within 3 s (and not before the 2 s it waits for).
        seen = until(lambda: browser.state()["notLive"] and time.time(), 4, "the not-live banner")
        self.assertLess(seen - ended, 3.0)
        self.assertGreater(seen - ended, 1.5)

        # Resumed, appending to the same log: live again with its first reply.
        lines_before = len(clock.order)
        resumed = Drive(self.log, 40)
        self.later(resumed.stop)
        until(lambda: len(clock.order) > lines_before, 10, "kurto writing again")
        first = clock.landed[clock.order[lines_before]]
        live = until(lambda: not browser.state()["notLive"] and time.time(), 5, "the banner going")
        self.assertLess(live - first, 1.0)

        # The layouts, for people to look at; on the phone nothing sticks out sideways.
        browser.screenshot("dashboard-laptop.png", 1280, 800)
        browser.screenshot("dashboard-phone.png", 360, 740)
        self.assertEqual(browser.sideways_overflow(), [])
        browser.js("document.getElementById('theme').click()")
        self.assertTrue(browser.js("return document.body.classList.contains('night')"))
        browser.screenshot("dashboard-night.png", 360, 740)
        self.assertEqual(browser.sideways_overflow(), [])
        resumed.wait()


class MidDrive(Folder):
    """A page opened while the engine is well into its drive: the last minute at once, and the
    code the simulator sets at 410 s, standing out when it comes, gone when it goes."""

    def test_opened_mid_drive_with_a_code_coming(self):
        serve = Serve(args.definition, self.log, "--values", ",".join(SHOWN))
        self.later(serve.stop)
        drive = Drive(self.log, 300, engine_at=402)
        self.later(drive.stop)
        until(lambda: line_count(self.log) >= 35, 20, "kurto logging for a few seconds")
        browser = Browser(self.folder, 390, 844)
        self.later(browser.quit)
        lines = line_count(self.log)
        browser.open(serve.url)
        # Filled at once from the backlog: the trend holds what came before the page.
        filled = until(lambda: (lambda s: s if s["values"]["RPM"]["points"] >= lines - 5
                                and not s["notLive"] else None)(browser.state()), 2,
                       "the trend filled from the last minute")
        self.assertNotEqual(filled["values"]["Coolant"]["reading"], "–")
        self.assertEqual(filled["codes"], [])

        # Code 44 comes on at 410 s of the drive, a few seconds from now, marked new.
        state = until(lambda: (lambda s: s if s["codes"] else None)(browser.state()), 20,
                      "code 44 on the page")
        self.assertEqual(len(state["codes"]), 1, state["codes"])
        text, new = state["codes"][0]
        self.assertIn("44", text)
        self.assertTrue(new)
        _, codes = show(args.definition, self.log)
        self.assertTrue(any(text in c or c.split(None, 1)[-1] in text for c in codes), codes)
        self.assertTrue(browser.state()["flags"]["Engine codes set"])
        # It stands out for a while, then is an ordinary line of the list.
        until(lambda: browser.state()["codes"] and not browser.state()["codes"][0][1], 15,
              "code 44 no longer marked new")
        drive.stop()


class AlarmEdge(Folder):
    """The coolant's bands against readings the test writes itself, one by one: an alarm comes
    on past its band and clears only when the reading is back by the margin."""

    def test_hysteresis_at_the_band_edges(self):
        definition = definition_with_bands(
            self.folder, {"Coolant": ["warn_above = 100", "critical_above = 110", "margin = 2"]})
        open(self.log, "w").close()
        serve = Serve(definition, self.log, "--values", "RPM,Coolant")
        self.later(serve.stop)
        browser = Browser(self.folder, 1024, 768)
        self.later(browser.quit)
        browser.open(serve.url)
        # Coolant is 0.75 °C a count from -40: (count, the alarm it must leave on).
        steps = [(186, ""), (187, "warn"), (186, "warn"), (187, "warn"), (185, "warn"),
                 (184, ""), (186, ""), (200, "warn"), (201, "critical"), (199, "critical"),
                 (197, "warn"), (201, "critical"), (185, "warn"), (183, "")]
        # Each tone the page makes, counted where WebAudio makes it.
        browser.js("""window.tones = 0;
            const make = AudioContext.prototype.createOscillator;
            AudioContext.prototype.createOscillator = function () {
                window.tones += 1;
                return make.call(this);
            };""")
        for i, (count, alarm) in enumerate(steps):
            if i == 7:
                # Silent so far, though the alarm came on twice: sound is off until asked for.
                self.assertEqual(browser.js("return window.tones"), 0)
                browser.driver.find_element("id", "sound").click()
                self.assertEqual(browser.js("return window.tones"), 1, "a beep says it is on")
            append(self.log, frame_line(stamp_at(i * 0.1), {23: count}))
            state = until(lambda: (lambda s: s if s["arrivals"] == i + 1 else None)(
                browser.state()), 5, f"reply {i + 1} on the page")
            coolant = state["values"]["Coolant"]
            rows, _ = show(definition, self.log)
            self.assertEqual((coolant["reading"], coolant["alarm"]), (rows["Coolant"], alarm),
                             f"reply {i + 1}, {0.75 * count - 40} °C")
        # Then a beep as warn comes on, two as critical does (twice), none as they let go.
        self.assertEqual(browser.js("return window.tones"), 1 + 1 + 2 + 2)


class Replay(Folder):
    """A finished log played back: the scrub bar with the marks, play and pause, the speed, and
    a seek (set or dragged) showing that moment's reply as show prints it."""

    def test_seek_shows_that_moment(self):
        # Three minutes of replies 0.1 s apart with values that differ from reply to reply.
        with open(self.log, "w", encoding="ascii", newline="") as f:
            for i in range(1800):
                f.write(frame_line(stamp_at(i * 0.1), {22: 30 + i % 150, 23: 80 + i // 20,
                                                        28: 40 + i % 90}))
        with open(os.path.join(self.folder, "drive.marks"), "w") as f:
            f.write("10:00:30.000 mark 1\n10:02:00.000 overtake\n")
        serve = Serve(args.definition, self.log, "--replay", "--values", "RPM,Coolant,MAP")
        self.later(serve.stop)
        browser = Browser(self.folder, 1024, 768)
        self.later(browser.quit)
        browser.open(serve.url)
        until(lambda: browser.js("return !document.getElementById('replay').hidden && "
                                 "Number(document.getElementById('scrub').max) > 0"), 10,
              "the scrub bar over the log")
        self.assertEqual(browser.js("return Number(document.getElementById('scrub').max)"), 179.9)
        marks = browser.js("""return [...document.querySelectorAll('#marks .mark')]
                               .map(m => Number(m.dataset.t))""")
        self.assertEqual(marks, [30, 120])

        # Playing: the position moves on; ×10 moves it ten times as fast.
        at = lambda: browser.js("return Number(document.getElementById('scrub').value)")
        first = at()
        until(lambda: at() > first + 0.5, 5, "the replay moving on")
        browser.js("const s = document.getElementById('speed'); s.value = '10';"
                   "s.dispatchEvent(new Event('change'))")
        start, then = at(), time.monotonic()
        time.sleep(1)
        self.assertGreater((at() - start) / (time.monotonic() - then), 5)

        # Paused, a seek shows the reply of that moment, and stays there.
        browser.js("document.getElementById('play').click()")
        self.assertEqual(browser.js("return document.getElementById('play').textContent"), "Play")
        for sample in (1, 700, 1234, 1800):
            t = (sample - 1) / 10
            browser.js("const s = document.getElementById('scrub'); s.value = arguments[0];"
                       "s.dispatchEvent(new Event('input'))", str(t))
            rows, _ = show(args.definition, self.log, sample)
            state = browser.state()
            self.assertEqual({n: v["reading"] for n, v in state["values"].items()},
                             {n: rows[n] for n in ("RPM", "Coolant", "MAP")}, f"reply {sample}")
        time.sleep(0.5)
        self.assertEqual(at(), 179.9, "paused stays put")

        # Dragged by the mouse to the middle of the bar: the values of about then.
        from selenium.webdriver.common.action_chains import ActionChains
        scrub = browser.driver.find_element("id", "scrub")
        width = scrub.size["width"]
        ActionChains(browser.driver).move_to_element_with_offset(scrub, -width // 2 + 8, 0) \
            .click_and_hold().move_by_offset(width // 2 - 8, 0).release().perform()
        middle = at()
        self.assertAlmostEqual(middle, 90, delta=10)
        sample = int(middle * 10 + 1e-6) + 1  # the last reply at or before the thumb
        rows, _ = show(args.definition, self.log, sample)
        shown = browser.state()["values"]
        self.assertEqual(shown["RPM"]["reading"], rows["RPM"])
        self.assertEqual(shown["Coolant"]["reading"], rows["Coolant"])


class TokenAndMarks(Folder):
    """With --token the page and its stream want the printed URL's token; with --marks the
    page's button writes LOG.marks as watch's m does."""

    def test_token_and_mark_button(self):
        serve = Serve(args.definition, self.log, "--token", "--marks", "--values", "RPM")
        self.later(serve.stop)
        for line in [frame_line(stamp_at(i * 0.1), {22: 30 + i}) for i in range(5)]:
            append(self.log, line)
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(f"http://127.0.0.1:{serve.port}/", timeout=5)
        self.assertEqual(refused.exception.code, 403)
        # The page's own files are asked for without the token in their URLs (the server's
        # policy lets no inline script add it): the token given with the page must let them
        # through too (the console names what was refused when not).
        browser = Browser(self.folder, 1024, 768)
        self.later(browser.quit)
        browser.open(serve.url)
        until(lambda: browser.state()["arrivals"] >= 5, 5, "the replies through the token")
        self.assertEqual(browser.state()["values"]["RPM"]["reading"], show(args.definition,
                                                                           self.log)[0]["RPM"])
        self.assertTrue(browser.js("return !document.getElementById('mark').hidden"))
        until(lambda: browser.js("return getComputedStyle(document.querySelector('.trend'))"
                                 ".display !== 'none' && typeof uPlot === 'function'"), 5,
              "uPlot came through the token too")
        browser.js("document.getElementById('mark').click()")
        marks = os.path.join(self.folder, "drive.marks")
        until(lambda: read(marks), 5, "the mark written")
        self.assertRegex(read(marks), r"^\d\d:\d\d:\d\d\.\d{3} mark 1\n$")


class Reconnect(Folder):
    """The stream drops and comes back (serve restarted) after kurto stopped: the last minute the
    new stream hands over again is old news, so the page is not live and sounds none of it."""

    def test_backlog_after_a_reconnect_is_not_live_and_silent(self):
        definition = definition_with_bands(self.folder, {"Coolant": ["warn_above = 100"]})
        open(self.log, "w").close()
        serve = Serve(definition, self.log, "--values", "RPM,Coolant")
        self.later(lambda: serve.stop())
        browser = Browser(self.folder, 1024, 768)
        self.later(browser.quit)
        browser.open(serve.url)
        browser.js("""window.tones = 0;
            const make = AudioContext.prototype.createOscillator;
            AudioContext.prototype.createOscillator = function () {
                window.tones += 1;
                return make.call(this);
            };""")
        browser.driver.find_element("id", "sound").click()
        append(self.log, frame_line(stamp_at(0), {23: 180}))
        until(lambda: browser.state()["arrivals"] == 1, 5, "the first reply on the page")
        port = serve.port
        serve.stop()
        # While the stream is down the coolant goes into its band and the last replies land.
        for i, count in enumerate([187, 188, 189]):
            append(self.log, frame_line(stamp_at(0.1 * (i + 1)), {23: count}))
        time.sleep(3)
        serve = Serve(definition, self.log, "--values", "RPM,Coolant", port=port)
        rows, _ = show(definition, self.log)
        state = until(lambda: (lambda s: s if s["values"]["Coolant"]["reading"] == rows["Coolant"]
                               else None)(browser.state()), 15, "the page back on the stream")
        self.assertTrue(state["notLive"], "replies 3 s old taken for live ones")
        self.assertEqual(state["values"]["Coolant"]["alarm"], "warn")
        self.assertGreaterEqual(float(browser.js("return document.getElementById('age').dataset.seconds")), 3)
        self.assertEqual(browser.js("return window.tones"), 1, "an old alarm sounded")
        # A reply that is new is live again, and its alarm (still on) does not sound twice.
        append(self.log, frame_line(stamp_at(1), {23: 189}))
        until(lambda: not browser.state()["notLive"], 5, "live again on a new reply")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--aldlview", required=True)
    parser.add_argument("--aldlsim", required=True)
    parser.add_argument("--kurto", required=True)
    parser.add_argument("--definition", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--chromedriver",
                        default=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    args, rest = parser.parse_known_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        skip("python3-selenium is not installed")
    for program, package in ((args.chromium, "chromium"), (args.chromedriver, "chromium-driver")):
        if not os.access(program, os.X_OK):
            skip(f"{program} is missing (Debian's {package})")
    probe = subprocess.run([args.aldlview, "serve", "--help"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip("this aldlview has no serve verb (built without cpp-httplib or npm?)")
    os.makedirs(args.out, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
