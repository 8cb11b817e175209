#!/usr/bin/env bash
# Closes pages while their worlds are still being built and prints the CPU time the service and its workers
# use in each of the two seconds after the close. Each world is sent by a page that closes its connection
# DELAY seconds later (default 1): an IndexedFaceSet of 10^6 faces (gzip, about 10 kB), a BspGroup of 10^5
# boxes, the sixty-level USE world and the seven-level PROTO world. A closed page's work must stop: in the second after the close
# the tree should use a few tens of ms at most, not a core (1000 ms).
#   scripts/close-during-build.sh [DELAY]   (TELVORA_SERVICE, default build/bin/telvora-service)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
delay="${1:-1}"
service="${TELVORA_SERVICE:-build/bin/telvora-service}"
source scripts/service-start.sh
start_service "$service"
echo "service at $address, pid $pid, closing each page ${delay} s after its world"

python3 - "$port" "$pid" "$delay" <<'EOF'
import gzip, socket, sys, time

sys.path.insert(0, "scripts")
from page_wire import command
from service_tree import cpu_seconds

port, pid, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])


def send_world(sock, name, world):
    sock.sendall(command({"0": "MAINFILE", "1": "http://close.test/", "2": name, "3": "model/vrml", "4": ""}, world))


def faces_world():
    return gzip.compress(b"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point "
                         b"[0 0 0, 1 0 0, 0 1 0] }\ncoordIndex [" + b"0 1 2 -1 " * 1000000 + b"] } }\n", 6)


def bsp_world():
    boxes = b"".join(b"Transform { translation %d %d %d children Shape { geometry Box { } } }\n"
                     % ((i * 37) % 201 - 100, (i * 61) % 201 - 100, (i * 89) % 201 - 100) for i in range(100000))
    return gzip.compress(b"#VRML V2.0 utf8\nBspGroup { children [\n" + boxes + b"] }\n", 6)


def file_world(path):
    with open(path, "rb") as world:
        return world.read()


worlds = [
    ("IndexedFaceSet of 10^6 faces", "faces.wrl.gz", faces_world()),
    ("BspGroup of 10^5 boxes", "bsp.wrl.gz", bsp_world()),
    ("60 levels of USE doubling", "doubling.wrl", file_world("tests/data/vrml/use-doubling-60.wrl")),
    ("7 levels of 10 PROTO instances", "protos.wrl", file_world("tests/data/vrml/proto-levels-7.wrl")),
]
for title, name, world in worlds:
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += sock.recv(4096)
    send_world(sock, name, world)
    time.sleep(delay)
    before = cpu_seconds(pid)
    sock.close()
    closed = time.monotonic()
    time.sleep(1)
    first = cpu_seconds(pid)
    time.sleep(1)
    second = cpu_seconds(pid)
    print(f"{title}: CPU {1000 * (first - before):.0f} ms in the second after the close, "
          f"{1000 * (second - first):.0f} ms in the next")
    time.sleep(1)
EOF
