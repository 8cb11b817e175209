"""The page's side of the service's wire, for the service scripts: WebSocket frames as a page sends them and
the length-prefixed JSON commands inside them (docs/protocol.md)."""
import json
import struct


def frame(payload):
    """A masked binary WebSocket frame; a zero mask leaves the payload as it is."""
    n = len(payload)
    if n < 126:
        head = bytes([0x82, 0x80 | n])
    elif n < 65536:
        head = bytes([0x82, 0x80 | 126]) + struct.pack(">H", n)
    else:
        head = bytes([0x82, 0x80 | 127]) + struct.pack(">Q", n)
    return head + b"\0\0\0\0" + payload


def command(members, payload=b""):
    """The frames of one command: its JSON's length in four bytes little-endian, the JSON, the payload; one
    above 4096 bytes is announced by COMMANDSIZE first."""
    text = json.dumps(members).encode()
    message = struct.pack("<I", len(text)) + text + payload
    if len(message) > 4096:
        announce = json.dumps({"0": "COMMANDSIZE", "1": len(message)}).encode()
        return frame(struct.pack("<I", len(announce)) + announce) + frame(message)
    return frame(message)
