# SPDX-License-Identifier: MIT
"""What the dashboard tests share: a log written line by line as kurto writes it, the built
aldlview serve started on a free port, raw HTTP requests over a socket (so malformed ones can be
sent), and a reader of its Server-Sent Events."""
import collections
import json
import os
import re
import socket
import subprocess
import tempfile
import time

# aldlsim's stream: 64 bytes, id F4, mode 1.
DEFINITION = os.path.join(os.path.dirname(__file__), "..", "..", "definitions",
                          "a274-lt1-f-car.toml")


def frame(seed, coolant=None):
    """A whole A274 message 0 reply: header, 60 data bytes that vary with `seed`, checksum."""
    data = [(seed * 7 + i * 13) & 0xFF for i in range(60)]
    if coolant is not None:
        data[23 - 1] = coolant  # data byte 23 is the coolant's
    body = [0xF4, 0x55 + 61, 0x01] + data
    return body + [(-sum(body)) & 0xFF]


def line(ms_of_day, seed, coolant=None):
    h, rest = divmod(ms_of_day, 3600000)
    m, rest = divmod(rest, 60000)
    s, ms = divmod(rest, 1000)
    return "%02d:%02d:%02d.%03d,%s\n" % (h, m, s, ms,
                                         ",".join(str(b) for b in frame(seed, coolant)))


class Serve:
    """aldlview serve on a free port of loopback; the URL from what it prints."""

    def __init__(self, aldlview, log, *extra, definition=DEFINITION):
        program = aldlview if isinstance(aldlview, list) else [aldlview]
        self.process = subprocess.Popen(
            program + ["serve", definition, log, "--listen", "127.0.0.1:0", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.printed = []
        self.url = None
        deadline = time.monotonic() + 120  # Wine's first start of a prefix takes its time
        while time.monotonic() < deadline:
            text = self.process.stdout.readline()
            if not text:
                break
            self.printed.append(text)
            found = re.search(r"http://127\.0\.0\.1:(\d+)/(\S*)", text)
            if found and self.url is None:
                self.url = found.group(0)
                self.port = int(found.group(1))
                self.query = found.group(2)
            if "Ctrl+C ends it" in text:
                break
        if self.url is None:
            self.process.kill()
            raise AssertionError("serve printed no URL: %r %r" %
                                 (self.printed, self.process.stderr.read()))

    def rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for row in status:
                if row.startswith("VmRSS:"):
                    return int(row.split()[1])
        return 0

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.process.pid))

    def stop(self):
        self.process.terminate()
        try:
            status = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("serve did not end on SIGTERM")
        self.process.stdout.close()
        self.process.stderr.close()
        return status


def connect(port, timeout=10):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.settimeout(timeout)
    return sock


def read_answer(sock):
    """Status, headers (lower-case names) and body of one answer with a Content-Length."""
    data = b""
    while b"\r\n\r\n" not in data:
        more = sock.recv(65536)
        if not more:
            break
        data += more
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines or not lines[0].startswith("HTTP/1."):
        return None, {}, data
    status = int(lines[0].split()[1])
    headers = {}
    for row in lines[1:]:
        name, _, value = row.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        more = sock.recv(65536)
        if not more:
            break
        body += more
    return status, headers, body


def request(port, raw, timeout=10):
    """Sends `raw` bytes on a new connection; (status, headers, body) of the answer."""
    with connect(port, timeout) as sock:
        sock.sendall(raw)
        return read_answer(sock)


def get(port, path, host=None, extra=""):
    host = host or "127.0.0.1:%d" % port
    return request(port, ("GET %s HTTP/1.1\r\nHost: %s\r\n%sConnection: close\r\n\r\n" %
                          (path, host, extra)).encode())


class Events:
    """A reader of /api/events: the reply events as dicts, in their order, and the others."""

    def __init__(self, port, query="", receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            # Small, so a page that stops reading is found out after a few kilobytes.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(10)
        self.sock.connect(("127.0.0.1", port))
        path = "/api/events" + ("?" + query if query else "")
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" %
                           (path, port)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            more = self.sock.recv(65536)
            if not more:
                raise AssertionError("the stream ended before its head")
            self.buffer += more
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = int(head.split(b" ")[1])
        self.chunked = b"chunked" in head.lower()
        self.text = ""
        self.blocks = collections.deque()
        self.ended = False

    def _more(self, timeout):
        self.sock.settimeout(timeout)
        try:
            more = self.sock.recv(65536)
        except socket.timeout:
            return False
        except ConnectionError:
            more = b""
        if not more:
            self.ended = True
            return False
        self.buffer += more
        # Undo the chunked framing as far as whole chunks came.
        while True:
            size_end = self.buffer.find(b"\r\n")
            if size_end < 0:
                break
            size = int(self.buffer[:size_end].split(b";")[0], 16)
            if len(self.buffer) < size_end + 2 + size + 2:
                break
            self.text += self.buffer[size_end + 2:size_end + 2 + size].decode()
            self.buffer = self.buffer[size_end + 2 + size + 2:]
            if size == 0:
                self.ended = True
        return True

    def next_event(self, timeout=10):
        """(event name, data as parsed JSON or None), or None after `timeout` s."""
        deadline = time.monotonic() + timeout
        while True:
            if "\n\n" in self.text:
                *whole, self.text = self.text.split("\n\n")
                self.blocks.extend(whole)
            while self.blocks:
                block = self.blocks.popleft()
                name, data = "message", None
                for row in block.split("\n"):
                    if row.startswith("event: "):
                        name = row[7:]
                    elif row.startswith("data: "):
                        data = json.loads(row[6:])
                if block.startswith(":"):
                    name = "comment"
                return name, data
            left = deadline - time.monotonic()
            if left <= 0 or self.ended or not self._more(left):
                return None

    def replies(self, count, timeout=10):
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            event = self.next_event(max(0.01, deadline - time.monotonic()))
            if event is None:
                break
            if event[0] == "reply":
                got.append(event[1])
        return got

    def close(self):
        self.sock.close()


def show_values(aldlview, log, seq, names):
    """The Value column of `aldlview show --sample seq` for each of `names`."""
    out = subprocess.run([aldlview, "show", DEFINITION, log, "--sample", str(seq)],
                         capture_output=True, text=True, check=True).stdout
    values = {}
    for row in out.splitlines():
        for name in names:
            if row.startswith(name + "  "):
                values[name] = re.split(r"\s{2,}", row[len(name):].strip())[0]
    return values


def temp_log():
    folder = tempfile.mkdtemp(prefix="serve-test-")
    return folder, os.path.join(folder, "drive.alg")
