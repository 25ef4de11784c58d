#!/usr/bin/python3
"""A stand-in helper for what the real ones never do: malformed and oversized
frames, unknown types, huge frames in small writes, dying silently,
ignoring SIGTERM. The mode comes from VN_FAKE."""

import os
import signal
import struct
import sys
import time


def frame(type_, payload=b""):
    return struct.pack(">BI", type_, len(payload)) + payload


def string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def put(data):
    view = memoryview(data)
    while view:
        n = os.write(1, view)
        view = view[n:]


def wait_for_input_end():
    while os.read(0, 65536):
        pass


def main():
    mode = os.environ.get("VN_FAKE", "")
    if mode == "echoedit1":
        put(frame(136, b"\x01"))
        wait_for_input_end()
    elif mode in ("oversize", "atlimit"):
        length = 67108865 if mode == "oversize" else 67108864
        # One write: the line and the header arrive in the same read.
        put(frame(130, string("before")) + struct.pack(">BI", 129, length) + b"\x00")
        wait_for_input_end()
    elif mode == "big":
        data = frame(129, b"\x00" + bytes(i * 7 & 0xFF for i in range(10000000)))
        for pos in range(0, len(data), 4096):
            put(data[pos:pos + 4096])
    elif mode == "type200":
        put(frame(130, string("one")) + frame(200, b"xyz") + frame(130, string("two")))
    elif mode == "silent":
        pass
    elif mode == "many":
        put(b"".join(frame(130, string("line %d" % i)) for i in range(1000)))
        wait_for_input_end()
    elif mode == "burst-exit":
        put(b"".join(frame(130, string("line %d" % i)) for i in range(50)))
    elif mode == "term-marker":
        # SIGTERM stays blocked and is taken with sigwait: a handler with
        # signal.pause() misses a signal that lands between the
        # interpreter's last look at its signals and the pause itself, and
        # then sleeps until it is killed. Closing the input alone does not
        # end this helper; only the signal does.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        put(frame(128, struct.pack(">I", 1) + string("fake")))
        signum = signal.sigwait({signal.SIGTERM})
        with open(os.environ["VN_FAKE_MARK"], "w") as f:
            f.write("SIGTERM %d\n" % signum)
        os._exit(0)
    elif mode == "ignore-term":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        put(frame(128, struct.pack(">I", 1) + string("fake")))
        while True:
            time.sleep(3600)
    elif mode == "record":
        # Keeps every byte received up to and including a close frame.
        data = b""
        while True:
            pos, closed = 0, False
            while len(data) - pos >= 5:
                type_, length = struct.unpack(">BI", data[pos:pos + 5])
                if len(data) - pos - 5 < length:
                    break
                pos += 5 + length
                if type_ == 8:
                    closed = True
                    break
            if closed:
                data = data[:pos]
                break
            chunk = os.read(0, 65536)
            if not chunk:
                break
            data += chunk
        with open(os.environ["VN_FAKE_MARK"], "wb") as f:
            f.write(data)
    else:
        sys.exit(2)


main()
