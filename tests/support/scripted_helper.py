#!/usr/bin/python3
"""A session helper that plays a script, for what a real server cannot be
made to do at will (an exit code of 2147483647, exit 0 after a fatal text,
a change-settings frame to look at). It speaks the real frame protocol on
standard input and output.

VN_SCRIPT names a JSON file: a list of steps, each a list:
  ["output", text]        an output frame
  ["fatal", text]         a fatal-error frame
  ["exit", code, text]    an exit frame
  ["dialog", id, text]    a weak-crypto confirmation (one paragraph)
  ["wait", type]          read frames until one of that type has come
  ["hold"]                read frames until standard input ends
  ["die"]                 end at once, no exit frame
Every frame read is appended to the file VN_SCRIPT_LOG as one JSON line:
{"type": n, "settings": {...}} for open and change-settings frames,
{"type": n, "id": i, "answer": a} for dialog replies, {"type": n, "size":
bytes} for the others (input may hold secrets)."""

import json
import os
import struct
import sys

HELLO, OUTPUT, DIALOG, FATAL, EXIT = 128, 129, 133, 134, 137
OPEN, DIALOG_REPLY, CHANGE_SETTINGS = 1, 6, 9


def put(data):
    view = memoryview(data)
    while view:
        view = view[os.write(1, view):]


def frame(type_, payload=b""):
    return struct.pack(">BI", type_, len(payload)) + payload


def string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def read_exact(n):
    out = b""
    while len(out) < n:
        chunk = os.read(0, n - len(out))
        if not chunk:
            return None
        out += chunk
    return out


def settings_map(payload):
    pairs, pos = {}, 0
    while pos < len(payload):
        values = []
        for _ in range(2):
            (n,) = struct.unpack(">I", payload[pos:pos + 4])
            values.append(payload[pos + 4:pos + 4 + n].decode())
            pos += 4 + n
        pairs[values[0]] = values[1]
    return pairs


def read_frame(log):
    header = read_exact(5)
    if header is None:
        return None
    type_, length = struct.unpack(">BI", header)
    payload = read_exact(length) if length else b""
    if payload is None:
        return None
    entry = {"type": type_}
    if type_ in (OPEN, CHANGE_SETTINGS):
        entry["settings"] = settings_map(payload)
    elif type_ == DIALOG_REPLY and len(payload) == 5:
        entry["id"], entry["answer"] = struct.unpack(">IB", payload)
    else:
        entry["size"] = len(payload)
    log.write(json.dumps(entry) + "\n")
    log.flush()
    return type_


def main():
    with open(os.environ["VN_SCRIPT"]) as f:
        steps = json.load(f)
    log = open(os.environ.get("VN_SCRIPT_LOG", os.devnull), "a")
    put(frame(HELLO, struct.pack(">I", 1) + string("scripted")))
    for step in steps:
        kind = step[0]
        if kind == "output":
            put(frame(OUTPUT, b"\x00" + step[1].encode()))
        elif kind == "fatal":
            put(frame(FATAL, string(step[1])))
        elif kind == "dialog":
            put(frame(DIALOG, struct.pack(">IBI", step[1], 0, 1) + b"\x00" + string(step[2])))
        elif kind == "exit":
            put(frame(EXIT, struct.pack(">i", step[1]) + string(step[2])))
        elif kind == "wait":
            while True:
                got = read_frame(log)
                if got is None or got == step[1]:
                    break
        elif kind == "hold":
            while read_frame(log) is not None:
                pass
        elif kind == "die":
            os._exit(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
