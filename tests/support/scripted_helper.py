#!/usr/bin/python3
"""A session helper that plays a script, for what a real server cannot be
made to do at will (an exit code of 2147483647, exit 0 after a fatal text,
a change-settings frame to look at). It speaks the real frame protocol on
standard input and output.

VN_SCRIPT names a JSON file: a list of steps, each a list:
  ["output", text]        an output frame
  ["fatal", text]         a fatal-error frame
  ["exit", code, text]    an exit frame
  ["wait", type]          read frames until one of that type has come
  ["hold"]                read frames until standard input ends
  ["die"]                 end at once, no exit frame
SFTP mode (an op is named by the order it came in, 0 the first, or by
{"id": n} for a raw request id):
  ["ops", n]              read frames until n more sftpOp frames have come
  ["ready", cwd]          an sftpReady frame
  ["entries", op, [name, ...] or null, error]
  ["attrs", op, size or null, error]
  ["result", op, error]   (also for a reply of the wrong kind)
  ["progress", op, done, total]
  ["done", op, error]
  ["prompt", id, name, toServer, fromServer, [[text, echo], ...]]
  ["dialog", id, kind, text]
Every frame read is appended to the file VN_SCRIPT_LOG as one JSON line:
{"type": n, "settings": {...}} for open and change-settings frames,
{"type": n, "id": i, "op": code, "path": p[, "second": q]} for sftpOp, {"type": n, "id": i}
for sftpCancel, {"type": n, "id": i, "answer": a} for dialog replies,
{"type": n, "id": i, "answered": b, "count": k} for prompt replies,
{"type": n, "size": bytes} for the others (input may hold secrets)."""

import json
import os
import struct
import sys

HELLO, OUTPUT, FATAL, EXIT = 128, 129, 134, 137
OPEN, CHANGE_SETTINGS = 1, 9
PROMPT_REPLY, DIALOG_REPLY, SFTP_OP, SFTP_CANCEL = 4, 6, 11, 12
PROMPT, DIALOG = 131, 133
SFTP_READY, SFTP_ENTRIES, SFTP_ATTRS, SFTP_RESULT, SFTP_PROGRESS, SFTP_DONE = range(139, 145)
ATTR_SIZE = 1
OPS = []  # (id, code, path) of every sftpOp frame read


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
    elif type_ == SFTP_OP:
        id_, code, n = struct.unpack(">IBI", payload[:9])
        entry.update(id=id_, op=code, path=payload[9:9 + n].decode())
        if len(payload) >= 13 + n:
            (m,) = struct.unpack(">I", payload[9 + n:13 + n])
            entry["second"] = payload[13 + n:13 + n + m].decode()
        OPS.append((id_, code, entry["path"]))
    elif type_ == DIALOG_REPLY and len(payload) == 5:
        entry["id"], entry["answer"] = struct.unpack(">IB", payload)
    elif type_ == SFTP_CANCEL:
        entry["id"] = struct.unpack(">I", payload[:4])[0]
    elif type_ == PROMPT_REPLY:
        id_, answered = struct.unpack(">IB", payload[:5])
        count, pos = 0, 5
        while pos + 4 <= len(payload):
            pos += 4 + struct.unpack(">I", payload[pos:pos + 4])[0]
            count += 1
        entry.update(id=id_, answered=bool(answered), count=count)
    else:
        entry["size"] = len(payload)
    log.write(json.dumps(entry) + "\n")
    log.flush()
    return type_


def op_id(ref):
    return ref["id"] if isinstance(ref, dict) else OPS[ref][0]


def ok_or_error(error):
    return b"\x01" if not error else b"\x00" + string(error)


def attrs(size):
    flags = ATTR_SIZE if size is not None else 0
    return struct.pack(">IQIQ", flags, size or 0, 0, 0)


def sftp_step(step):
    kind = step[0]
    if kind == "ready":
        put(frame(SFTP_READY, string(step[1])))
    elif kind == "entries":
        names, error = step[2], step[3]
        body = struct.pack(">I", op_id(step[1]))
        if names is None:
            body += b"\x00" + string(error)
        else:
            body += b"\x01" + struct.pack(">I", len(names))
            for name in names:
                body += string(name) + string("-rw-r--r-- 1 u u 0 " + name) + attrs(0)
        put(frame(SFTP_ENTRIES, body))
    elif kind == "attrs":
        size, error = step[2], step[3]
        body = struct.pack(">I", op_id(step[1]))
        body += b"\x01" + attrs(size) if size is not None else b"\x00" + string(error)
        put(frame(SFTP_ATTRS, body))
    elif kind == "result":
        put(frame(SFTP_RESULT, struct.pack(">I", op_id(step[1])) + ok_or_error(step[2])))
    elif kind == "progress":
        put(frame(SFTP_PROGRESS, struct.pack(">IQQ", op_id(step[1]), step[2], step[3])))
    elif kind == "done":
        put(frame(SFTP_DONE, struct.pack(">I", op_id(step[1])) + ok_or_error(step[2])))
    elif kind == "prompt":
        id_, name, to_server, from_server, fields = step[1:6]
        body = struct.pack(">I", id_) + string(name) + string("") + bytes([to_server, from_server])
        body += struct.pack(">I", len(fields))
        for text, echo in fields:
            body += string(text) + bytes([echo])
        put(frame(PROMPT, body))
    elif kind == "dialog":
        body = struct.pack(">IB", step[1], step[2]) + struct.pack(">I", 1) + b"\x00" + string(step[3])
        put(frame(DIALOG, body))
    else:
        return False
    return True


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
        elif kind == "ops":
            want = len(OPS) + step[1]
            while len(OPS) < want and read_frame(log) is not None:
                pass
        else:
            sftp_step(step)
    return 0


if __name__ == "__main__":
    sys.exit(main())
