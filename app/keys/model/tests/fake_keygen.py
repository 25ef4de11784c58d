#!/usr/bin/python3
"""A stand-in key helper for the two answers the real one never gives: a
failed key job without a text (VN_FAKE=empty-failure) and a result frame
that does not decode (VN_FAKE=garbage)."""

import os
import struct
import sys

KEYJOB_RESULT = 145


def frame(type_, payload=b""):
    return struct.pack(">BI", type_, len(payload)) + payload


def main():
    mode = os.environ.get("VN_FAKE", "")
    if mode == "empty-failure":
        out = frame(KEYJOB_RESULT, b"\x00" + struct.pack(">I", 0))
    elif mode == "garbage":
        # A success byte and nothing of the six strings after it.
        out = frame(KEYJOB_RESULT, b"\x01\x00\x00")
    else:
        sys.exit(2)
    os.write(1, out)
    # Stay until the application closes our input or ends us.
    while os.read(0, 65536):
        pass


main()
