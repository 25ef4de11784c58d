#!/usr/bin/python3
"""A stand-in key helper for what the key sheets must handle and the real
helper never does on request: a failed job with a text of its own
(VN_FAKE=fail) and a result whose OpenSSH private form is empty
(VN_FAKE=no-openssh, the rest copied from the files VN_FAKE_DIR holds)."""

import os
import struct
import sys

KEYJOB_RESULT = 145


def frame(type_, payload=b""):
    return struct.pack(">BI", type_, len(payload)) + payload


def string(data):
    return struct.pack(">I", len(data)) + data


def main():
    mode = os.environ.get("VN_FAKE", "")
    if mode == "fail":
        out = frame(KEYJOB_RESULT, b"\x00" + string(b"The stand-in helper failed on purpose"))
    elif mode == "no-openssh":
        folder = os.environ["VN_FAKE_DIR"]
        parts = []
        for name in ("zvk", "openssh", "public", "rfc4716", "fingerprint", "description"):
            path = os.path.join(folder, name)
            parts.append(open(path, "rb").read() if os.path.exists(path) else b"")
        out = frame(KEYJOB_RESULT, b"\x01" + b"".join(string(p) for p in parts))
    else:
        sys.exit(2)
    os.write(1, out)
    while os.read(0, 65536):
        pass


main()
