#!/usr/bin/env bash
# Soaks telvora-service with ordinary and hostile pages at once: starts build/bin/telvora-service (or
# TELVORA_SERVICE) on a free port, runs each ordinary world alone for a few seconds, then 16 sessions at once
# for SECONDS (default 60), each page written here: a lit box, an animated world, a textured world whose
# texture is sent when the service asks for it, an X3D XML world, and hostile ones (a Script looping in
# initialize, an 82-byte TGA claiming 16384x16384x32, a 55-byte PixelTexture claiming 16384x16384x4, 2.2M
# DEF names, an IndexedFaceSet of 10^6 faces on three vertices, COMMANDSIZE 64 MiB with nothing after it,
# SCREENSIZE 65535x65535, a gzip MFFloat of 2^30 values). Prints per session the world, its first frame
# time, frames received, the first TEXT:ERROR line and how it ended; for the service its threads, RSS, PSS
# (shared pages counted once) and open files, its worker processes' added, at start, after the first
# session, at the peak and 10 s after all sessions closed, the ordinary sessions' frame rates beside their
# runs alone, and how long SIGTERM takes. A still world draws only when something changes, so every page but the protocol probes asks for a
# new frame size each second: a still session that keeps answering shows about one frame a second.
# Usage: scripts/soak.sh [SECONDS]; SOAK_ORDINARY_ONLY=1 leaves the hostile pages out, to tell what the
# ordinary sessions alone leave behind.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
seconds="${1:-60}"
service="${TELVORA_SERVICE:-build/bin/telvora-service}"
source scripts/service-start.sh
start_service "$service" log
echo "service at $address, pid $pid"

python3 - "$port" "$pid" "$seconds" <<'EOF'
import gzip, json, os, signal, socket, struct, sys, threading, time, zlib

port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])


sys.path.insert(0, "scripts")
from service_tree import figures


def service_figures():
    """The service's figures with its worker processes' added."""
    return figures(pid)


def describe(figures):
    return (f"threads {figures['Threads']}, RSS {figures['VmRSS']} kB, PSS {figures['Pss']} kB, "
            f"open files {figures['files']}")


def command(members, payload=b""):
    text = json.dumps(members).encode()
    return struct.pack("<I", len(text)) + text + payload


def frame(first, payload):
    n = len(payload)
    if n < 126:
        head = bytes([first, 0x80 | n])
    elif n < 65536:
        head = bytes([first, 0x80 | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, 0x80 | 127]) + struct.pack(">Q", n)
    # A zero mask leaves the payload as it is.
    return head + b"\0\0\0\0" + payload


def png(width, height, rgb):
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


HEAD = b"#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\nDirectionalLight { direction 0 0 -1 }\n"
BOX = HEAD + b"Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } }\n"
ANIMATED = HEAD + b"""DEF T Transform { children Shape { appearance Appearance { material Material { } } geometry Box { } } }
DEF Clock TimeSensor { loop TRUE cycleInterval 2 }
DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ -1 0 0 1 0 0 ] }
ROUTE Clock.fraction_changed TO Mover.set_fraction
ROUTE Mover.value_changed TO T.set_translation
"""
TEXTURED = HEAD + b'Shape { appearance Appearance { texture ImageTexture { url "tex.png" } } geometry Box { } }\n'
XML = (b"<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Immersive' version='3.2'><Scene>"
       b"<Viewpoint position='0 0 6'/><Shape><Appearance><Material diffuseColor='0 1 0'/></Appearance>"
       b"<Sphere/></Shape></Scene></X3D>\n")
LOOP = HEAD + b'Script { url "javascript: function initialize() { while (true) {} }" }\n' + BOX[len(HEAD):]
TGA_WORLD = HEAD + b'Shape { appearance Appearance { texture ImageTexture { url "big.tga" } } geometry Box { } }\n'
TGA = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 16384, 16384, 32, 8) + bytes(64)
PIXELS = HEAD + b"Shape { appearance Appearance { texture PixelTexture { image 16384 16384 4 0 } } geometry Box { } }\n"


def names_world():
    lines = b"".join(b"DEF n%07d WorldInfo {}\n" % i for i in range(2200000))
    return gzip.compress(HEAD + lines, 6)


def faces_world():
    return gzip.compress(HEAD + b"Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
                         b"coordIndex [" + b"0 1 2 -1 " * 1000000 + b"] } }\n", 6)


def float_bomb():
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    parts = [compressor.compress(b"#VRML V2.0 utf8\nMetadataFloat { value [\n")]
    piece = b"0 " * (1 << 20)
    for _ in range(1 << 10):
        parts.append(compressor.compress(piece))
    parts.append(compressor.compress(b"] }\n"))
    parts.append(compressor.flush())
    return b"".join(parts)


class Page(threading.Thread):
    """One session: sends its world, answers file requests, counts frames until told to stop."""

    def __init__(self, name, world=b"", mime="model/vrml", files=None, extra=None, file_name="world.wrl"):
        super().__init__(daemon=True)
        self.name, self.world, self.mime, self.files = name, world, mime, files or {}
        self.extra, self.file_name = extra or [], file_name
        self.frames, self.first_frame, self.first_error, self.ended = 0, None, None, "still open at the end"
        self.stop_at = None
        self.times = []
        self.resize = not self.extra

    def send(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def send_command(self, members, payload=b""):
        message = command(members, payload)
        if len(message) > 4096:
            self.send(frame(0x82, command({"0": "COMMANDSIZE", "1": len(message)})))
        self.send(frame(0x82, message))

    def fill(self, n):
        """Reads until the buffer holds n bytes; a timeout leaves what arrived in the buffer."""
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                return False
            self.buffer += chunk
        return True

    def receive(self):
        # Nothing is taken from the buffer until the whole frame is there, so a timeout loses nothing.
        if not self.fill(2):
            return None, b""
        n, start = self.buffer[1] & 0x7F, 2
        if n == 126:
            if not self.fill(4):
                return None, b""
            n, start = struct.unpack(">H", self.buffer[2:4])[0], 4
        elif n == 127:
            if not self.fill(10):
                return None, b""
            n, start = struct.unpack(">Q", self.buffer[2:10])[0], 10
        if not self.fill(start + n):
            return None, b""
        opcode, payload = self.buffer[0] & 0x0F, bytes(self.buffer[start:start + n])
        del self.buffer[:start + n]
        return opcode, payload

    def run(self):
        self.start_time = time.monotonic()
        try:
            self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
            self.sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n").encode())
            self.sock.settimeout(30)
            self.buffer = bytearray()
            while b"\r\n\r\n" not in self.buffer:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise OSError("no handshake")
                self.buffer += chunk
            del self.buffer[:self.buffer.index(b"\r\n\r\n") + 4]
            self.sock.settimeout(0.25)
            for members in self.extra:
                self.send_command(members)
            if self.world:
                self.send_command({"0": "MAINFILE", "1": "http://soak.test/", "2": self.file_name, "3": self.mime,
                                   "4": ""}, self.world)
            next_size, wide = time.monotonic() + 1, False
            while self.stop_at is None or time.monotonic() < self.stop_at:
                if self.resize and time.monotonic() >= next_size:
                    # A still world draws only on a change: a new frame size each second asks for a frame.
                    wide = not wide
                    self.send_command({"0": "SCREENSIZE", "1": 322 if wide else 320, "2": 240})
                    next_size += 1
                try:
                    opcode, payload = self.receive()
                except (TimeoutError, socket.timeout):
                    continue
                if opcode is None:
                    self.ended = "connection ended by the service"
                    return
                if opcode == 0x8:
                    code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                    self.ended = f"closed by the service ({code})"
                    return
                if opcode == 0x9:
                    self.send(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)
                elif payload[:2] == b"\xff\xd8":
                    now = time.monotonic()
                    self.frames += 1
                    self.times.append(now)
                    if self.first_frame is None:
                        self.first_frame = now - self.start_time
                elif payload.startswith(b"TEXT:ERROR") and self.first_error is None:
                    self.first_error = payload.decode(errors="replace").strip()
                elif payload.startswith(b"LOADURL:"):
                    url = payload[8:].decode(errors="replace").strip()
                    data = next((v for k, v in self.files.items() if url.endswith(k)), None)
                    if data is None:
                        self.send_command({"0": "REQFILE", "1": "", "2": url, "3": "", "4": "", "5": 404})
                    else:
                        self.send_command({"0": "REQFILE", "1": "", "2": url, "3": "", "4": ""}, data)
            self.send(frame(0x88, struct.pack(">H", 1000)))
        except OSError as error:
            self.ended = f"failed: {error}"
        finally:
            try:
                self.sock.close()
            except Exception:
                pass

    def rate(self, start, end):
        count = sum(1 for t in self.times if start <= t < end)
        return count / max(end - start, 1e-9)


def run_pages(pages, duration):
    for page in pages:
        page.start()
    start = time.monotonic()
    for page in pages:
        page.stop_at = start + duration
    peak = service_figures()
    while any(page.is_alive() for page in pages):
        time.sleep(0.5)
        now = service_figures()
        if now["VmRSS"] > peak["VmRSS"]:
            peak = now
        if time.monotonic() > start + duration + 30:
            break
    return start + min(5, duration / 4), start + duration, peak


texture = png(64, 64, (0, 0, 255))
ordinary = [
    ("lit box", dict(world=BOX)),
    ("animated", dict(world=ANIMATED)),
    ("textured", dict(world=TEXTURED, files={"tex.png": texture})),
    ("X3D XML", dict(world=XML, mime="model/x3d+xml", file_name="world.x3d")),
]

print("figures at start:", describe(service_figures()))
alone = {}
for index, (name, arguments) in enumerate(ordinary):
    page = Page(name, **arguments)
    window_start, window_end, _ = run_pages([page], 8)
    alone[name] = page.rate(window_start, window_end)
    if index == 0:
        first_figures = service_figures()
        print("after the first session:", describe(first_figures))
print("alone, frames/s:", ", ".join(f"{name} {rate:.1f}" for name, rate in alone.items()))

print("making the hostile worlds ...", flush=True)
hostile = [
    ("Script loop in initialize", dict(world=LOOP)),
    ("82-byte TGA of 16384x16384x32", dict(world=TGA_WORLD, files={"big.tga": TGA})),
    ("55-byte PixelTexture 16384x16384x4", dict(world=PIXELS)),
    ("2.2M DEF names", dict(world=names_world())),
    ("IndexedFaceSet of 10^6 faces", dict(world=faces_world())),
    ("COMMANDSIZE 64 MiB, nothing after", dict(extra=[{"0": "COMMANDSIZE", "1": 64 << 20}])),
    ("SCREENSIZE 65535x65535", dict(world=BOX, extra=[{"0": "SCREENSIZE", "1": 65535, "2": 65535}])),
    ("gzip MFFloat of 2^30 values", dict(world=float_bomb())),
]
if os.environ.get("SOAK_ORDINARY_ONLY"):
    hostile = []
pages = [Page(name, **arguments) for name, arguments in ordinary + hostile]
pages += [Page(f"{name} (2)", **arguments) for name, arguments in ordinary]
print(f"{len(pages)} sessions for {seconds:.0f} s", flush=True)
window_start, window_end, peak = run_pages(pages, seconds)

print(f"{'session':36} {'first frame':>11} {'frames':>7}  {'frames/s (alone)':16}  first TEXT:ERROR / end")
for page in pages:
    first = f"{page.first_frame:.2f} s" if page.first_frame is not None else "none"
    base = page.name.replace(" (2)", "")
    rate = f"{page.rate(window_start, window_end):.1f}" + (f" ({alone[base]:.1f})" if base in alone else "")
    print(f"{page.name:36} {first:>11} {page.frames:>7}  {rate:16}  {page.first_error or '-'} / {page.ended}")

print("at the peak:", describe(peak), f"(high water {peak['VmHWM']} kB)")
time.sleep(10)
print("10 s after all sessions closed:", describe(service_figures()))
print("after the first session was:", describe(first_figures))
started = time.monotonic()
os.kill(pid, signal.SIGTERM)
while os.path.exists(f"/proc/{pid}") and time.monotonic() < started + 120:
    try:
        with open(f"/proc/{pid}/status") as status:
            if any(line.startswith("State:") and "Z" in line for line in status):
                break
    except OSError:
        break
    time.sleep(0.05)
print(f"SIGTERM: the service ended within {time.monotonic() - started:.1f} s")
EOF
wait "$pid" 2>/dev/null || true
