#!/usr/bin/env bash
# Sessions at once: starts build/bin/telvora-service (or TELVORA_SERVICE) on a free port and runs 1, 4, 8 and
# 16 sessions (or the counts given) of an animated world of about 30k triangles (a wavy grid turning under a
# TimeSensor), each a page written here that counts the JPEG frames it gets at 512x384. Prints per count the
# frames/s of each session, their total, the cores the service used (its and its workers' CPU time from
# /proc over the measured wall time, ended workers' included) and its memory at the end of the count (RSS
# summed over the processes, and PSS, which counts shared pages once). A world that keeps changing draws at
# most 25 frames a second per session, so the total of N sessions can reach 25 x N when they do not wait for
# each other. Prints figures, asserts nothing.
# Usage: scripts/bench-service.sh [SECONDS per count, default 10] [COUNTS...]; TELVORA_SERVICE_ARGS are passed
# to the service, e.g. "--workers 1".
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
seconds="${1:-10}"
shift || true
counts="${*:-1 4 8 16}"
service="${TELVORA_SERVICE:-build/bin/telvora-service}"
source scripts/service-start.sh
start_service "$service" log
scripts/grid-world.sh "$home/grid.wrl" 122 123
echo "service at $address, pid $pid; load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$port" "$pid" "$seconds" "$home/grid.wrl" $counts <<'EOF'
import socket, struct, sys, threading, time

sys.path.insert(0, "scripts")
from page_wire import command
from service_tree import cpu_seconds, figures

port, pid, seconds, grid = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
counts = [int(c) for c in sys.argv[5:]]

text = open(grid, "rb").read()
shape = text.index(b"Shape {")
WORLD = (text[:shape] + b"DEF Turner Transform { children [\n" + text[shape:] + b"] }\n"
         b"DEF Clock TimeSensor { loop TRUE cycleInterval 4 }\n"
         b"DEF Spin OrientationInterpolator { key [ 0 0.5 1 ] keyValue [ 0 1 0 0, 0 1 0 3.1416, 0 1 0 6.2832 ] }\n"
         b"ROUTE Clock.fraction_changed TO Spin.set_fraction\n"
         b"ROUTE Spin.value_changed TO Turner.set_rotation\n")


class Page(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.times, self.stop, self.error = [], False, None

    def run(self):
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=30)
            sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n").encode())
            stream = sock.makefile("rb")
            while stream.readline() not in (b"\r\n", b""):
                pass
            sock.sendall(command({"0": "MAINFILE", "1": "http://bench.test/", "2": "grid.wrl", "3": "",
                                  "4": ""}, WORLD))
            while not self.stop:
                head = stream.read(2)
                if len(head) < 2:
                    self.error = "connection ended"
                    return
                n = head[1] & 0x7F
                if n == 126:
                    n = struct.unpack(">H", stream.read(2))[0]
                elif n == 127:
                    n = struct.unpack(">Q", stream.read(8))[0]
                payload = stream.read(n)
                opcode = head[0] & 0x0F
                if opcode == 0x8:
                    self.error = "closed by the service"
                    return
                if opcode == 0x9:
                    sock.sendall(bytes([0x8A, 0x80 | n]) + b"\0\0\0\0" + payload)
                elif payload[:2] == b"\xff\xd8":
                    self.times.append(time.monotonic())
                elif payload.startswith(b"TEXT:ERROR") and self.error is None:
                    self.error = payload.decode(errors="replace").strip()
            sock.sendall(bytes([0x88, 0x82, 0, 0, 0, 0]) + struct.pack(">H", 1000))
            sock.close()
        except OSError as error:
            self.error = f"failed: {error}"

    def rate(self, start, end):
        return sum(1 for t in self.times if start <= t < end) / (end - start)


print(f"{'sessions':>8} {'total frames/s':>15} {'per session (min..max)':>24} {'cores':>6} {'RSS MB':>7} {'PSS MB':>7}")
for count in counts:
    pages = [Page() for _ in range(count)]
    for page in pages:
        page.start()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not all(page.times or page.error for page in pages):
        time.sleep(0.1)
    time.sleep(1)
    start, cpu_start = time.monotonic(), cpu_seconds(pid)
    time.sleep(seconds)
    end, cpu_end, memory = time.monotonic(), cpu_seconds(pid), figures(pid)
    for page in pages:
        page.stop = True
    for page in pages:
        page.join(5)
    rates = [page.rate(start, end) for page in pages]
    cores = (cpu_end - cpu_start) / (end - start)
    print(f"{count:8d} {sum(rates):15.1f} {sum(rates) / count:12.1f} ({min(rates):.1f}..{max(rates):.1f}) "
          f"{cores:6.2f} {memory['VmRSS'] / 1024:7.1f} {memory['Pss'] / 1024:7.1f}", flush=True)
    for page in pages:
        if page.error:
            print(f"  a session: {page.error}")
            break
    time.sleep(2)
EOF
