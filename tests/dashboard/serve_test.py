#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""aldlview serve as a browser and a hostile client meet it: every answer's status, the stream's
replies equal to show's, the limits (streams, queues, heads) and that memory stays flat.
Usage: serve_test.py ALDLVIEW [unittest arguments]."""
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from serve_client import (DEFINITION, Events, Serve, connect, get, line, read_answer, request,
                          show_values, temp_log)

ALDLVIEW = None
# Under AddressSanitizer freed memory is held in quarantine: resident memory is no measure there.
SANITIZED = bool(os.environ.get("KURTO_SANITIZED"))
START_MS = 10 * 3600 * 1000  # 10:00:00.000


def write_lines(log, first, count, step_ms=100, coolant=None):
    with open(log, "a") as out:
        for i in range(first, first + count):
            out.write(line(START_MS + i * step_ms, i, coolant))


class Statuses(unittest.TestCase):
    """What each request gets, on one server."""

    @classmethod
    def setUpClass(cls):
        cls.folder, cls.log = temp_log()
        write_lines(cls.log, 0, 5)
        cls.serve = Serve(ALDLVIEW, cls.log)
        cls.port = cls.serve.port

    @classmethod
    def tearDownClass(cls):
        cls.serve.stop()

    def test_each_request_gets_its_status(self):
        port = self.port
        host = "127.0.0.1:%d" % port
        cases = [
            # (what, raw request, status)
            ("the page", "GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 200),
            ("HEAD of the page", "HEAD / HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 200),
            ("uPlot", "GET /assets/uplot.js HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 200),
            ("uPlot's style", "GET /assets/uplot.css HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 200),
            ("the description", "GET /api/meta HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % port,
             200),
            ("no asset", "GET /assets/nothing.js HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("the page as an asset", "GET /assets/index.html HTTP/1.1\r\nHost: %s\r\n\r\n" % host,
             404),
            ("traversal", "GET /../../etc/passwd HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("traversal, encoded",
             "GET /%%2e%%2e/%%2e%%2e/etc/passwd HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("traversal under the assets",
             "GET /assets/..%%2f..%%2fetc%%2fpasswd HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("an absolute path", "GET //etc/passwd HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("no listing", "GET /assets/ HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("the log, when following", "GET /api/log HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 404),
            ("POST", "POST / HTTP/1.1\r\nHost: %s\r\nContent-Length: 3\r\n\r\nabc" % host, 405),
            ("PUT", "PUT /api/meta HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\n\r\n" % host, 405),
            ("DELETE", "DELETE /api/meta HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 405),
            ("PATCH", "PATCH / HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 405),
            ("OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 405),
            ("a mark without --marks",
             "POST /api/mark HTTP/1.1\r\nHost: %s\r\nContent-Length: 1\r\n\r\nx" % host, 405),
            ("another site's name (DNS rebinding)",
             "GET /api/meta HTTP/1.1\r\nHost: attacker.example:%d\r\n\r\n" % port, 403),
            ("another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403),
            ("no port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403),
            ("no Host", "GET / HTTP/1.1\r\n\r\n", 400),
            ("empty lines, then no request line", "\r\n\r\nGARBAGE\r\n\r\n", 400),
            ("garbage", "GARBAGE\r\n\r\n", 400),
            ("a bare line feed", "GET / HTTP/1.1\nHost: %s\n\n" % host, 400),
            ("a NUL in the head", "GET /\0 HTTP/1.1\r\nHost: %s\r\n\r\n" % host, 400),
            ("a long request line", "GET /%s HTTP/1.1\r\nHost: %s\r\n\r\n" % ("a" * 3000, host),
             414),
            ("an oversized header",
             "GET / HTTP/1.1\r\nHost: %s\r\nX-Big: %s\r\n\r\n" % (host, "b" * 9000), 431),
            ("too many headers", "GET / HTTP/1.1\r\nHost: %s\r\n%s\r\n" %
             (host, "".join("X-%d: 1\r\n" % i for i in range(60))), 431),
            ("an unknown version", "GET / HTTP/9.9\r\nHost: %s\r\n\r\n" % host, 400),
            ("one range", "GET /assets/uplot.js HTTP/1.1\r\nHost: %s\r\nRange: bytes=0-99\r\n"
             "\r\n" % host, 206),
            ("a small request for a large answer", "GET /assets/uplot.js HTTP/1.1\r\nHost: %s\r\n"
             "Range: bytes=%s\r\n\r\n" % (host, ",".join(["0-"] * 700)), 416),
        ]
        for what, raw, status in cases:
            with self.subTest(what):
                got, headers, _ = request(port, raw.encode("latin-1"))
                self.assertEqual(got, status)
                if status == 405:
                    self.assertIn("GET", headers.get("allow", "") + "POST")
        # Still there, and answering, after all of them.
        self.assertEqual(get(port, "/api/meta")[0], 200)

    def test_answers_say_what_the_page_may_load(self):
        status, headers, body = get(self.port, "/")
        self.assertEqual(status, 200)
        self.assertIn("default-src 'self'", headers["content-security-policy"])
        self.assertEqual(headers["x-content-type-options"], "nosniff")
        self.assertTrue(headers["content-type"].startswith("text/html"))
        self.assertTrue(body.lstrip().lower().startswith(b"<!doctype html>"))

    def test_keep_alive_serves_requests_in_a_row_and_pipelined(self):
        host = "127.0.0.1:%d" % self.port
        with connect(self.port) as sock:
            one = "GET /api/meta HTTP/1.1\r\nHost: %s\r\n\r\n" % host
            last = "GET /api/meta HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host
            sock.sendall((one * 2 + last).encode())
            answers = b""
            while True:
                more = sock.recv(65536)
                if not more:
                    break
                answers += more
        self.assertEqual(answers.count(b"HTTP/1.1 200 OK\r\n"), 3)

    def test_a_thousand_connections_opened_and_closed_leave_nothing_behind(self):
        def thousand():
            for i in range(1000):
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                if i % 2:
                    sock.sendall(b"GET /api/meta HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port)
                sock.close()
            # Each was served and let go: a request still gets its answer at once.
            self.assertEqual(get(self.port, "/api/meta")[0], 200)

        # The first thousand meet each thread of the server for the first time (its stack, its
        # allocator's arena); the next ones must find nothing more to take.
        thousand()
        before = self.serve.rss_kb()
        threads = self.serve.threads()
        thousand()
        if not SANITIZED:
            self.assertLess(self.serve.rss_kb() - before, 1024)
        self.assertEqual(self.serve.threads(), threads)


class Stream(unittest.TestCase):
    def setUp(self):
        self.folder, self.log = temp_log()

    def test_replies_reach_the_page_as_they_land_with_shows_values(self):
        write_lines(self.log, 0, 20)
        serve = Serve(ALDLVIEW, self.log)
        try:
            status, _, body = get(serve.port, "/api/meta")
            import json
            meta = json.loads(body)
            names = [value["name"] for value in meta["values"]]
            self.assertEqual(meta["mode"], "live")
            events = Events(serve.port)
            self.assertEqual(events.status, 200)
            # A page opened mid-drive gets what is there at once.
            history = events.replies(20, timeout=10)
            self.assertEqual([r["seq"] for r in history], list(range(1, 21)))
            for seq in (1, 20):
                shown = show_values(ALDLVIEW, self.log, seq, names)
                self.assertEqual(dict(zip(names, history[seq - 1]["text"])), shown)
            # Then each new one as it is written.
            latencies = []
            for i in range(20, 30):
                written = time.monotonic()
                write_lines(self.log, i, 1)
                got = events.replies(1, timeout=10)
                latencies.append(time.monotonic() - written)
                self.assertEqual(got[0]["seq"], i + 1)
                self.assertEqual(got[0]["time"], "10:00:%02d.%d00" % (i // 10, i % 10))
            # A generous bound: it does not hang (bench/ measures the latency).
            self.assertLess(max(latencies), 2.0)
            shown = show_values(ALDLVIEW, self.log, 30, names)
            self.assertEqual(dict(zip(names, got[0]["text"])), shown)
            # A log cut short starts again: the page is told, then gets the new log's replies.
            with open(self.log, "w") as out:
                out.write(line(START_MS, 99))
            event = events.next_event(timeout=10)
            while event is not None and event[0] == "comment":
                event = events.next_event(timeout=10)
            self.assertEqual(event[0], "restart")
            self.assertEqual(events.replies(1)[0]["seq"], 1)
            events.close()
        finally:
            self.assertEqual(serve.stop(), 0)

    def test_a_page_that_never_reads_is_dropped_and_the_others_get_everything(self):
        serve = Serve(ALDLVIEW, self.log)
        try:
            stuck = Events(serve.port, receive_buffer=4096)
            reader = Events(serve.port)
            got = []
            done = threading.Event()

            def read_all():
                got.extend(reader.replies(3000, timeout=60))
                done.set()

            thread = threading.Thread(target=read_all)
            thread.start()
            # Ten times a fast log's pace, for 15 s: the stuck page's few kilobytes are full
            # long before the end, and the server gives up on it.
            rss = []
            for first in range(0, 3000, 20):
                write_lines(self.log, first, 20, step_ms=5)
                time.sleep(0.1)
                rss.append(serve.rss_kb())
            thread.join(90)
            self.assertEqual([r["seq"] for r in got], list(range(1, 3001)))
            # The stuck page's stream was ended: what it can still read stops short.
            stuck_got = stuck.replies(3000, timeout=20)
            self.assertTrue(stuck.ended)
            self.assertLess(len(stuck_got), 3000)
            # Nothing was held for it: memory at the end is what it was a third of the way in.
            if not SANITIZED:
                self.assertLess(rss[-1] - rss[len(rss) // 3], 2048)
            stuck.close()
            reader.close()
        finally:
            self.assertEqual(serve.stop(), 0)

    def test_at_most_32_pages_and_the_next_is_refused(self):
        serve = Serve(ALDLVIEW, self.log)
        try:
            pages = [Events(serve.port) for _ in range(32)]
            self.assertEqual([p.status for p in pages], [200] * 32)
            refused = Events(serve.port)
            self.assertEqual(refused.status, 503)
            refused.close()
            # The rest of the page is still served meanwhile.
            self.assertEqual(get(serve.port, "/api/meta")[0], 200)
            pages.pop().close()
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                again = Events(serve.port)
                if again.status == 200:
                    break
                again.close()
                time.sleep(0.2)
            self.assertEqual(again.status, 200)
            again.close()
            for page in pages:
                page.close()
        finally:
            self.assertEqual(serve.stop(), 0)


class TokenAndMarks(unittest.TestCase):
    def setUp(self):
        self.folder, self.log = temp_log()

    def test_a_token_is_wanted_with_every_request(self):
        write_lines(self.log, 0, 3)
        serve = Serve(ALDLVIEW, self.log, "--token")
        try:
            token = serve.query.split("=", 1)[1]
            self.assertGreaterEqual(len(token), 16)
            port = serve.port
            self.assertEqual(get(port, "/")[0], 403)
            self.assertEqual(get(port, "/api/meta?token=wrong")[0], 403)
            self.assertEqual(get(port, "/?token=" + token)[0], 200)
            self.assertEqual(get(port, "/api/meta", extra="X-Token: %s\r\n" % token)[0], 200)
            for query, status in (("token=" + token, 200), ("", 403)):
                events = Events(port, query)
                self.assertEqual(events.status, status)
                events.close()
        finally:
            serve.stop()

    def test_marks_are_written_beside_the_log(self):
        serve = Serve(ALDLVIEW, self.log, "--marks")
        port = serve.port
        host = "127.0.0.1:%d" % port

        def mark(body, origin=None):
            raw = "POST /api/mark HTTP/1.1\r\nHost: %s\r\n%sContent-Length: %d\r\n\r\n" % (
                host, "Origin: %s\r\n" % origin if origin else "", len(body.encode()))
            return request(port, raw.encode() + body.encode())[0]

        try:
            self.assertEqual(mark("too early"), 409)
            write_lines(self.log, 0, 3)
            events = Events(port)
            events.replies(3)
            self.assertEqual(mark("stumble", origin="http://" + host), 204)
            self.assertEqual(mark(""), 204)
            self.assertEqual(mark("two\nlines"), 400)
            self.assertEqual(mark("x" * 201), 400)
            self.assertEqual(mark("x" * 5000), 413)
            self.assertEqual(mark("from afar", origin="http://attacker.example"), 403)
            events.close()
            with open(self.log[:-4] + ".marks") as marks:
                self.assertEqual(marks.read(), "10:00:00.200 stumble\n10:00:00.200 mark 2\n")
        finally:
            serve.stop()


class Replay(unittest.TestCase):
    def test_the_log_and_its_marks_for_the_scrub_bar(self):
        folder, log = temp_log()
        write_lines(log, 0, 50)
        with open(log[:-4] + ".marks", "w") as marks:
            marks.write("10:00:02.000 the stumble\n")
        serve = Serve(ALDLVIEW, log, "--replay", "4")
        try:
            import json
            meta = json.loads(get(serve.port, "/api/meta")[2])
            self.assertEqual((meta["mode"], meta["speed"], meta["marks"]), ("replay", 4, False))
            status, headers, body = get(serve.port, "/api/log")
            self.assertEqual(status, 200)
            played = json.loads(body)
            self.assertEqual(len(played["replies"]), 50)
            self.assertEqual(played["replies"][49]["t"], 4.9)
            self.assertEqual(played["marks"], [{"t": 2.0, "label": "the stumble"}])
            names = [value["name"] for value in meta["values"]]
            self.assertEqual(dict(zip(names, played["replies"][9]["text"])),
                             show_values(ALDLVIEW, log, 10, names))
        finally:
            serve.stop()


def write_readings(wbl, first, count, step_ms=100):
    """aldlwb's lines beside the log: warming for the first three, then an AFR about 14.7."""
    with open(wbl, "a", newline="") as out:
        for i in range(first, first + count):
            ms = START_MS + i * step_ms + 30
            h, rest = divmod(ms, 3600000)
            m, rest = divmod(rest, 60000)
            sec, milli = divmod(rest, 1000)
            stamp = "%02d:%02d:%02d.%03d" % (h, m, sec, milli)
            if i < 3:
                out.write(stamp + ",,,warming\r\n")
            else:
                afr = 13.0 + i / 10
                out.write("%s,%.3f,%.2f,ok\r\n" % (stamp, afr / 14.7, afr))


class Wideband(unittest.TestCase):
    """The wideband's log beside the log: its AFR and status on the page, live and replayed, as
    show merges them."""

    def test_the_afr_and_its_status_reach_the_page(self):
        import json
        folder, log = temp_log()
        wbl = log[:-4] + ".wbl"
        write_lines(log, 0, 10)
        write_readings(wbl, 0, 10)
        serve = Serve(ALDLVIEW, log)
        try:
            meta = json.loads(get(serve.port, "/api/meta")[2])
            names = [value["name"] for value in meta["values"]]
            self.assertIn("AFR", names)
            self.assertIn("WB status", names)
            afr = meta["values"][names.index("AFR")]
            self.assertEqual((afr["min"], afr["max"], afr["decimals"]), (10, 20, 2))
            self.assertTrue(meta["values"][names.index("WB status")]["text"])
            events = Events(serve.port)
            history = events.replies(10, timeout=10)
            for seq in (1, 10):
                self.assertEqual(dict(zip(names, history[seq - 1]["text"])),
                                 show_values(ALDLVIEW, log, seq, names))
            self.assertEqual(history[0]["text"][names.index("WB status")], "warming")
            self.assertEqual(history[9]["text"][names.index("AFR")], "13.90")
            # A reply and its reading as they land: the reading written a moment after.
            write_lines(log, 10, 1)
            write_readings(wbl, 10, 1)
            got = events.replies(1, timeout=10)
            self.assertIn(got[0]["text"][names.index("AFR")], ("13.90", "14.00"))
            events.close()
        finally:
            self.assertEqual(serve.stop(), 0)
        replay = Serve(ALDLVIEW, log, "--replay")
        try:
            played = json.loads(get(replay.port, "/api/log")[2])["replies"]
            self.assertEqual(len(played), 11)
            self.assertEqual(dict(zip(names, played[10]["text"])),
                             show_values(ALDLVIEW, log, 11, names))
        finally:
            replay.stop()


class Slow(unittest.TestCase):
    """Clients that hold a connection without finishing a request: closed on time."""

    def test_an_idle_connection_and_a_head_sent_slowly_are_closed(self):
        folder, log = temp_log()
        serve = Serve(ALDLVIEW, log)
        try:
            idle = connect(serve.port, timeout=30)
            slow = connect(serve.port, timeout=30)
            started = time.monotonic()
            slow.sendall(b"GET / HTTP/1.1\r\n")
            for _ in range(12):  # a byte a second, never the end of the head
                time.sleep(1)
                try:
                    slow.sendall(b"X")
                except OSError:
                    break
            self.assertEqual(read_answer(slow)[0], 408)
            self.assertLess(time.monotonic() - started, 20)
            self.assertEqual(idle.recv(1), b"")  # closed, without a word
            idle.close()
            slow.close()
            self.assertEqual(get(serve.port, "/api/meta")[0], 200)
        finally:
            self.assertEqual(serve.stop(), 0)


class Choices(unittest.TestCase):
    """--units, --where and --values as the other verbs have them, and an end with pages open."""

    def test_units_conditions_and_values_and_a_stop_with_a_page_reading(self):
        import json
        folder, log = temp_log()
        with open(log, "a") as out:
            for i in range(40):
                out.write(line(START_MS + i * 100, i, coolant=100 + i))  # 35 to 64.25 °C
        serve = Serve(ALDLVIEW, log, "--units", "us", "--values", "Coolant,RPM",
                      "--where", "Coolant > 122")
        try:
            meta = json.loads(get(serve.port, "/api/meta")[2])
            self.assertEqual(meta["units"], "us")
            coolant = meta["values"][0]
            self.assertEqual((coolant["name"], coolant["unit"]), ("Coolant", "°F"))
            self.assertEqual([v["name"] for v in meta["values"]], ["Coolant", "RPM"])
            # The shipped bands, 110 and 120 °C, in °F.
            self.assertAlmostEqual(coolant["warn_above"], 230)
            self.assertAlmostEqual(coolant["critical_above"], 248)
            events = Events(serve.port)
            got = events.replies(19, timeout=10)
            # Conditions are in the units shown, as csv's: 122 °F is 50 °C, raw 120 (reply 21).
            self.assertEqual([r["seq"] for r in got], list(range(22, 41)))
            self.assertTrue(all(float(r["text"][0]) > 122 for r in got))
            self.assertEqual(got[-1]["seq"], 40)
            out = subprocess.run([ALDLVIEW, "show", DEFINITION, log, "--units", "us"],
                                 capture_output=True, text=True, check=True).stdout
            self.assertRegex(out, r"\nCoolant +%s +°F " % re.escape(got[-1]["text"][0]))
            # Ctrl+C (SIGTERM here) with a page on the stream: the server ends at once, with 0.
            started = time.monotonic()
            self.assertEqual(serve.stop(), 0)
            self.assertLess(time.monotonic() - started, 5)
            events.close()
        finally:
            if serve.process.poll() is None:
                serve.stop()


class EndToEnd(unittest.TestCase):
    """aldlsim plays the car, kurto logs it, serve follows the log: a page's values are show's."""

    def test_a_drive_as_kurto_logs_it(self):
        folder, log = temp_log()
        serve = Serve(ALDLVIEW, log)
        try:
            import json
            names = [v["name"] for v in json.loads(get(serve.port, "/api/meta")[2])["values"]]
            events = Events(serve.port)
            samples = 25
            drive = subprocess.Popen(
                [os.environ["ALDLSIM"], "--", os.environ["KURTO"], "-p", "{}", "-n",
                 str(samples), "-r", "f4 57 01 00", "-w", "100", "-t", "100,10,2000", "-f", log],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            got = events.replies(samples, timeout=60)
            self.assertEqual(drive.wait(timeout=60), 0, drive.stderr.read())
            drive.stderr.close()
            self.assertEqual([r["seq"] for r in got], list(range(1, samples + 1)))
            for reply in got[::6] + got[-1:]:
                with self.subTest(seq=reply["seq"]):
                    self.assertEqual(dict(zip(names, reply["text"])),
                                     show_values(ALDLVIEW, log, reply["seq"], names))
                    self.assertTrue(reply["checksumOk"])
            events.close()
        finally:
            self.assertEqual(serve.stop(), 0)


class Wine(unittest.TestCase):
    """aldlview.exe serve of a Windows build under Wine: the page, its assets built in, and the
    stream's values equal to the Linux aldlview show's. Needs KURTO_WINDOWS_BUILD."""

    def test_the_windows_build_serves_the_page_and_the_stream(self):
        build = os.environ["KURTO_WINDOWS_BUILD"]
        folder, log = temp_log()
        write_lines(log, 0, 10)
        exe = [os.path.join(build, "wine-run"), os.path.join(build, "bin", "aldlview.exe")]
        serve = Serve(exe, log)
        try:
            import json
            port = serve.port
            status, headers, page = get(port, "/")
            self.assertEqual(status, 200)
            self.assertIn(b"<html", page)
            uplot = get(port, "/assets/uplot.js")
            self.assertEqual(uplot[0], 200)
            self.assertGreater(len(uplot[2]), 20000)
            self.assertEqual(get(port, "/../../windows/win.ini")[0], 404)
            self.assertEqual(request(port, b"DELETE / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                                     % port)[0], 405)
            names = [v["name"] for v in json.loads(get(port, "/api/meta")[2])["values"]]
            events = Events(port)
            history = events.replies(10, timeout=30)
            self.assertEqual([r["seq"] for r in history], list(range(1, 11)))
            write_lines(log, 10, 1)
            latest = events.replies(1, timeout=30)
            self.assertEqual(latest[0]["seq"], 11)
            self.assertEqual(dict(zip(names, latest[0]["text"])),
                             show_values(ALDLVIEW, log, 11, names))
            events.close()
        finally:
            serve.process.terminate()
            try:
                serve.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                serve.process.kill()


if __name__ == "__main__":
    ALDLVIEW = sys.argv.pop(1)
    if "Wine" in sys.argv[1:] and not os.environ.get("KURTO_WINDOWS_BUILD"):
        print("skipped: KURTO_WINDOWS_BUILD names no Windows build")
        sys.exit(77)
    unittest.main()
