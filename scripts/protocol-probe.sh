#!/usr/bin/env bash
# Probes telvora-service with bad input: starts build/bin/telvora-service (or TELVORA_SERVICE) on a free
# port, opens a watcher page on an animated world, then sends each bad command, each WebSocket protocol
# fault and each refused request on a fresh connection, and prints per case what came back: the reply line,
# the close status or the HTTP status. Last the watcher's frames per second before the run and during it,
# and its answer to a node read after it.
# Usage: scripts/protocol-probe.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
service="${TELVORA_SERVICE:-build/bin/telvora-service}"
source scripts/service-start.sh
start_service "$service"
echo "service at $address"

python3 - "$port" <<'EOF'
import json, os, socket, struct, sys, threading, time

port = int(sys.argv[1])
ANIMATED = b"""#VRML V2.0 utf8
Viewpoint { position 0 0 6 }
DirectionalLight { direction 0 0 -1 }
DEF T Transform { children Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry Box { } } }
DEF Clock TimeSensor { loop TRUE cycleInterval 2 }
DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ -1 0 0 1 0 0 ] }
ROUTE Clock.fraction_changed TO Mover.set_fraction
ROUTE Mover.value_changed TO T.set_translation
DEF LABEL WorldInfo { title "watched" }
"""


def command(members, payload=b""):
    text = json.dumps(members, ensure_ascii=False).encode()
    return struct.pack("<I", len(text)) + text + payload


def frame(first, payload, masked=True):
    n = len(payload)
    bit = 0x80 if masked else 0
    if n < 126:
        head = bytes([first, bit | n])
    elif n < 65536:
        head = bytes([first, bit | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, bit | 127]) + struct.pack(">Q", n)
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def close(code, reason=b""):
    return frame(0x88, struct.pack(">H", code) + reason)


class Connection:
    def __init__(self, origin=None, timeout=15):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        request = (f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")
        if origin is not None:
            request += f"Origin: {origin}\r\n"
        self.sock.sendall((request + "\r\n").encode())
        self.stream = self.sock.makefile("rb")
        status = self.stream.readline().split()
        self.status = int(status[1]) if len(status) > 1 else 0
        while self.stream.readline() not in (b"\r\n", b""):
            pass

    def send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def receive(self):
        """(opcode, payload); opcode None once the connection ended."""
        try:
            head = self.stream.read(2)
            if len(head) < 2:
                return None, b""
            n = head[1] & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.stream.read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.stream.read(8))[0]
            return head[0] & 0x0F, self.stream.read(n)
        except TimeoutError:
            return "timeout", b""
        except OSError:
            return None, b""

    def outcome(self, wanted=None):
        """The first reply line (or the one starting with wanted), a close status or the end."""
        while True:
            opcode, payload = self.receive()
            if opcode == "timeout":
                return "nothing within the timeout"
            if opcode is None:
                return "connection ended without close frame"
            if opcode == 0x8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                return f"close {code}" + (f" {payload[2:].decode(errors='replace')!r}" if len(payload) > 2 else "")
            if opcode == 0x9:
                self.send(frame(0x8A, payload))
                continue
            if opcode == 0xA:
                return f"pong of {len(payload)} bytes"
            if wanted is not None:
                if payload.startswith(wanted):
                    return payload.decode(errors="replace")
                continue
            if payload.startswith(b"SESSION:") or payload[:2] == b"\xff\xd8":
                continue
            return payload.decode(errors="replace").rstrip("\n")

    def close(self):
        self.sock.close()


class Watcher(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.connection = Connection(timeout=120)
        self.connection.outcome(b"SESSION:")
        message = command({"0": "MAINFILE", "1": "http://probe.test/", "2": "w.wrl", "3": "model/vrml", "4": ""},
                          ANIMATED)
        if len(message) > 4096:
            self.connection.send(frame(0x82, command({"0": "COMMANDSIZE", "1": len(message)})))
        self.connection.send(frame(0x82, message))
        self.frames = []
        self.answers = []
        self.lock = threading.Lock()

    def run(self):
        while True:
            opcode, payload = self.connection.receive()
            if opcode == "timeout":
                continue
            if opcode is None or opcode == 0x8:
                return
            if opcode == 0x9:
                self.connection.send(frame(0x8A, payload))
            with self.lock:
                if payload[:2] == b"\xff\xd8":
                    self.frames.append(time.monotonic())
                elif payload.startswith(b"RETURN:"):
                    self.answers.append(payload.decode())

    def rate(self, start, end):
        with self.lock:
            count = sum(1 for t in self.frames if start <= t < end)
        return count / max(end - start, 1e-9)


watcher = Watcher()
watcher.start()
deadline = time.monotonic() + 120
while not watcher.frames and time.monotonic() < deadline:
    time.sleep(0.1)
before_start = time.monotonic()
time.sleep(3)
before_end = time.monotonic()

version = command({"0": "VERSION", "1": 1})
deep_json = b'{"0":"VERSION","1":1,"2":' + b"[" * 200000 + b"]" * 200000 + b"}"
deep = struct.pack("<I", len(deep_json)) + deep_json
past_end = bytearray(version)
past_end[0] = 100
noise = bytes((0xF7 ^ (i * 73)) & 0xFF for i in range(64))

commands = [
    ("200,000-deep JSON", [frame(0x82, command({"0": "COMMANDSIZE", "1": len(deep)})), frame(0x82, deep)]),
    ("FOOBAR", [frame(0x82, command({"0": "FOOBAR", "1": 2}))]),
    ("{bad}", [frame(0x82, struct.pack("<I", 5) + b"{bad}")]),
    ("length prefix past the message", [frame(0x82, bytes(past_end))]),
    ("VERSIONX", [frame(0x82, command({"0": "VERSIONX", "1": 5}))]),
    ("getNodeEventOutX", [frame(0x82, command({"0": "getNodeEventOutX", "1": "LABEL", "2": "title", "3": 6}))]),
    ('SCREENSIZE "wide" "tall"', [frame(0x82, command({"0": "SCREENSIZE", "1": "wide", "2": "tall"}))]),
    ("MOUSEPRESS 7", [frame(0x82, command({"0": "MOUSEPRESS", "1": 7}))]),
    ("COMMANDSIZE -1", [frame(0x82, command({"0": "COMMANDSIZE", "1": -1}))]),
    ("SHARE_SESSION of no UUID", [frame(0x82, command({"0": "SHARE_SESSION", "1": "nope"}))]),
    ("MAINFILE of random bytes after a PNG signature",
     [frame(0x82, command({"0": "MAINFILE", "1": "http://probe.test/", "2": "r.png", "3": "", "4": ""},
                          b"\x89PNG\r\n\x1a\n" + os.urandom(2000)))]),
]
protocol = [
    ("text VERSION, one masked frame", [frame(0x81, version)]),
    ("binary message in 3 fragments", [frame(0x02, version[:7]), frame(0x00, version[7:14]), frame(0x80, version[14:])]),
    ("ping of 125 bytes between fragments", [frame(0x02, version[:7]), frame(0x89, b"q" * 125), frame(0x80, version[7:])]),
    ("unmasked frame", [frame(0x82, version, masked=False)]),
    ("RSV1", [frame(0xC2, version)]),
    ("RSV2", [frame(0xA2, version)]),
    ("RSV3", [frame(0x92, version)]),
    ("opcode 3", [frame(0x83, version)]),
    ("opcode 7", [frame(0x87, version)]),
    ("opcode 11", [frame(0x8B, b"")]),
    ("opcode 15", [frame(0x8F, b"")]),
    ("ping of 126 bytes", [frame(0x89, b"p" * 126)]),
    ("ping without FIN", [frame(0x09, b"p")]),
    ("continuation without start", [frame(0x80, version)]),
    ("binary frame inside a fragmented message", [frame(0x02, version[:5]), frame(0x82, version)]),
    ("text not UTF-8", [frame(0x81, b"\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5\xed\xa0\x80")]),
    ("UTF-8 split across fragments", [frame(0x01, command({"0": "VERSION", "1": 1, "2": "κόσμε"})[:27]),
                                      frame(0x80, command({"0": "VERSION", "1": 1, "2": "κόσμε"})[27:])]),
    ("close 1000", [close(1000)]),
    ("close of one byte", [frame(0x88, b"\x03")]),
] + [(f"close {code}", [close(code)]) for code in (999, 1004, 1005, 1006, 1015, 2999, 3000, 4999)] + [
    ("close reason not UTF-8", [close(1000, b"\xce\xba\xed\xa0\x80")]),
    ("10,000 bytes without COMMANDSIZE", [frame(0x82, b"x" * 10000)]),
    ("longer than announced", [frame(0x82, command({"0": "COMMANDSIZE", "1": 100})), frame(0x82, b"x" * 200)]),
    ("64 random bytes", [noise]),
]

run_start = time.monotonic()
print(f"{'case':48} what came back")
for name, frames in commands + protocol:
    connection = Connection()
    connection.outcome(b"SESSION:")
    for data in frames:
        connection.send(data)
    result = connection.outcome()
    if result.startswith("pong"):
        result += ", then " + connection.outcome()
    print(f"{name:48} {result}")
    connection.close()
for origin in ("http://evil.example", "http://127.0.0.1:8000", "null"):
    connection = Connection(origin=origin)
    print(f"{'Origin ' + origin:48} HTTP {connection.status}")
    connection.close()
run_end = time.monotonic()

watcher.connection.send(frame(0x82, command({"0": "getNodeEventOut", "1": "LABEL", "2": "title", "3": 9})))
deadline = time.monotonic() + 30
while not watcher.answers and time.monotonic() < deadline:
    time.sleep(0.05)
print(f"watcher: {watcher.rate(before_start, before_end):.1f} frames/s before, "
      f"{watcher.rate(run_start, run_end):.1f} frames/s during the run ({run_end - run_start:.1f} s); "
      f"after it: {watcher.answers[0] if watcher.answers else 'no answer'}")
EOF
