"""A small SFTP version 3 server on standard input and output that
misbehaves on purpose, for the helper's SFTP mode tests.

It serves one synthetic folder "/dir" (ENTRIES names, sent in batches of
BATCH) and one synthetic file "/file" (SIZE bytes of a repeating pattern).

Usage: sftp_fault_server.py MODE [ENTRIES] [SIZE]
Modes: ok, version4, version2, oversized, namecount, longread, shortread,
       mismatch, listerror, listdies, noperm (attributes without permissions),
       emptynames (every READDIR answered with no names), oddnames (one batch
       with names that are empty or hold "/" or a NUL beside ".", ".." and
       names with CR, LF and ESC), badnames (oddnames and a name that is not
       UTF-8, on every listing).
"""

import struct
import sys

MODE = sys.argv[1]
ENTRIES = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SIZE = int(sys.argv[3]) if len(sys.argv) > 3 else 200000
BATCH = 1000
PATTERN = bytes(range(251))

inp = sys.stdin.buffer
out = sys.stdout.buffer


def file_bytes(offset, length):
    length = max(0, min(length, SIZE - offset))
    start = offset % len(PATTERN)
    reps = (start + length) // len(PATTERN) + 1
    return (PATTERN * reps)[start:start + length]


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(type_, body):
    out.write(struct.pack(">IB", len(body) + 1, type_) + body)
    out.flush()


def sstr(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


def status(rid, code, msg="x"):
    send(101, struct.pack(">II", rid, code) + sstr(msg) + sstr(""))


def attrs(size, perm):
    if MODE == "noperm":
        return struct.pack(">IQ", 0x1, size)
    return struct.pack(">IQII", 0x1 | 0x4 | 0x8, size, perm, 0) + struct.pack(">I", 1700000000)


def name_entry(name, size=0, perm=0o100644):
    return sstr(name) + sstr("-rw-r--r-- 1 u g %d Jan 1 %s" % (size, name)) + attrs(size, perm)


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def u32(self):
        v = struct.unpack(">I", self.d[self.p:self.p + 4])[0]
        self.p += 4
        return v

    def u64(self):
        v = struct.unpack(">Q", self.d[self.p:self.p + 8])[0]
        self.p += 8
        return v

    def s(self):
        n = self.u32()
        v = self.d[self.p:self.p + n]
        self.p += n
        return v


def main():
    listed = 0
    reads = 0
    while True:
        length = struct.unpack(">I", read_exact(4))[0]
        pkt = read_exact(length)
        type_, r = pkt[0], Reader(pkt[1:])
        if type_ == 1:  # INIT
            version = {"version4": 4, "version2": 2}.get(MODE, 3)
            send(2, struct.pack(">I", version))
            continue
        rid = r.u32()
        if type_ == 16:  # REALPATH
            send(104, struct.pack(">II", rid, 1) + name_entry("/"))
        elif type_ == 17:  # STAT
            path = r.s()
            if MODE == "oversized":
                out.write(struct.pack(">I", 1048577) + b"\x69" * 64)
                out.flush()
            elif MODE == "mismatch":
                send(105, struct.pack(">I", rid + 1000) + attrs(SIZE, 0o100644))
            elif path == b"/file":
                send(105, struct.pack(">I", rid) + attrs(SIZE, 0o100644))
            else:
                status(rid, 2)
        elif type_ == 11:  # OPENDIR
            if MODE == "badnames":
                listed = 0
            send(102, struct.pack(">I", rid) + sstr("D"))
        elif type_ == 3:  # OPEN
            send(102, struct.pack(">I", rid) + sstr("F"))
        elif type_ == 4:  # CLOSE
            status(rid, 0)
        elif type_ == 12:  # READDIR
            if MODE == "emptynames":
                send(104, struct.pack(">II", rid, 0))
                continue
            if MODE in ("oddnames", "badnames"):
                if listed:
                    status(rid, 1)
                    continue
                names = [b"", b"a/b", b"nu\0l", b"/", b".", b"..", b"cr\rlf\nesc\x1b", b"plain"]
                if MODE == "badnames":
                    names.append(b"bad\xffname")
                listed = len(names)
                body = b"".join(sstr(n) + sstr(b"-rw-r--r-- x") + attrs(0, 0o100644)
                                for n in names)
                send(104, struct.pack(">II", rid, len(names)) + body)
                continue
            if MODE == "namecount":
                send(104, struct.pack(">II", rid, 3) + b"\0" * 26)
                continue
            if listed >= ENTRIES:
                status(rid, 1)
                continue
            if MODE == "listerror" and listed > 0:
                status(rid, 4)
                continue
            if MODE == "listdies" and listed > 0:
                sys.exit(0)
            n = min(BATCH, ENTRIES - listed)
            body = b"".join(name_entry("f%06d" % (listed + i)) for i in range(n))
            listed += n
            send(104, struct.pack(">II", rid, n) + body)
        elif type_ == 5:  # READ
            r.s()
            offset, want = r.u64(), r.u32()
            reads += 1
            data = file_bytes(offset, want)
            if MODE == "longread" and data:
                data += b"!"
            if MODE == "shortread" and offset == 0:
                data = data[:100]
            if not data:
                status(rid, 1)
            else:
                send(103, struct.pack(">I", rid) + sstr(data))
        else:
            status(rid, 8)


main()
