"""An SFTP v3 server on stdin/stdout (sshd's Subsystem line runs it) over a
small tree held in memory whose folders list names no server should send:
"../x", "..", ".", "", "a/b", "/etc/x", control characters and bytes that
are not UTF-8, both in /hostile and in /hostile/nested. "." and ".." are
listed as regular files with contents, so a client that took them as names
would write outside its folder. The files a client may fetch hold
b"content of " + their path. Removes succeed and forget the item.
"""

import struct
import sys

inp = sys.stdin.buffer
out = sys.stdout.buffer

HOSTILE = [b"../x", b"..", b".", b"", b"a/b", b"/etc/x", b"bad\xffname"]


def content(path):
    return b"content of " + path


TREE = {b"/": "dir", b"/plain.txt": "file", b"/hostile": "dir", b"/hostile/good.txt": "file",
        b"/hostile/nested": "dir", b"/hostile/nested/deep.txt": "file",
        b"/hostile/ctl\x01\x1b[31m\x7f": "file", b"/hostile/nested/ctl\x01\x1b[31m\x7f": "file"}


def listing(path):
    names = []
    prefix = path.rstrip(b"/") + b"/"
    for p in TREE:
        if p != path and p.startswith(prefix) and b"/" not in p[len(prefix):]:
            names.append(p[len(prefix):])
    if path in (b"/hostile", b"/hostile/nested"):
        names = HOSTILE + names
    return names


def kind_of(path, name=None):
    if name is not None:
        if name in (b".", b".."):
            return "file"  # a hostile lie: fetched, it would land outside
        path = path.rstrip(b"/") + b"/" + name
    return TREE.get(path, "file")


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
    return struct.pack(">I", len(b)) + b


def status(rid, code, msg=b""):
    send(101, struct.pack(">II", rid, code) + sstr(msg) + sstr(b""))


def attrs(kind, size):
    perm = 0o40755 if kind == "dir" else 0o100644
    return struct.pack(">IQIII", 0x1 | 0x4 | 0x8, size, perm, 1700000000, 1700000000)


def size_of(path):
    return len(content(path)) if TREE.get(path) == "file" else 0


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
    handles = {}
    serial = 0
    while True:
        length = struct.unpack(">I", read_exact(4))[0]
        pkt = read_exact(length)
        type_, r = pkt[0], Reader(pkt[1:])
        if type_ == 1:  # INIT
            send(2, struct.pack(">I", 3))
            continue
        rid = r.u32()
        if type_ == 16:  # REALPATH
            send(104, struct.pack(">II", rid, 1) + sstr(b"/") + sstr(b"/") + attrs("dir", 0))
        elif type_ in (17, 7):  # STAT, LSTAT
            path = r.s()
            if path in TREE:
                send(105, struct.pack(">I", rid) + attrs(TREE[path], size_of(path)))
            else:
                status(rid, 2, b"No such file")
        elif type_ == 11:  # OPENDIR
            path = r.s()
            if TREE.get(path) != "dir":
                status(rid, 2, b"No such file")
                continue
            serial += 1
            h = b"d%d" % serial
            handles[h] = [path, False]
            send(102, struct.pack(">I", rid) + sstr(h))
        elif type_ == 12:  # READDIR
            h = r.s()
            entry = handles.get(h)
            if entry is None or entry[1]:
                status(rid, 1, b"End of file")
                continue
            entry[1] = True
            names = listing(entry[0])
            body = b""
            for n in names:
                k = kind_of(entry[0], n)
                full = entry[0].rstrip(b"/") + b"/" + n
                size = len(content(full)) if k == "file" else 0
                body += sstr(n) + sstr(b"-rw-r--r-- 1 u g 0 Jan 1 " + n) + attrs(k, size)
            send(104, struct.pack(">II", rid, len(names)) + body)
        elif type_ == 3:  # OPEN
            path = r.s()
            pflags = r.u32()
            if TREE.get(path) != "file" or pflags & 0x2:
                status(rid, 3, b"Permission denied")
                continue
            serial += 1
            h = b"f%d" % serial
            handles[h] = [path, False]
            send(102, struct.pack(">I", rid) + sstr(h))
        elif type_ == 8:  # FSTAT
            h = r.s()
            path = handles.get(h, [b""])[0]
            send(105, struct.pack(">I", rid) + attrs("file", size_of(path)))
        elif type_ == 5:  # READ
            h = r.s()
            offset, want = r.u64(), r.u32()
            data = content(handles.get(h, [b""])[0])[offset:offset + want]
            if data:
                send(103, struct.pack(">I", rid) + sstr(data))
            else:
                status(rid, 1, b"End of file")
        elif type_ == 4:  # CLOSE
            handles.pop(r.s(), None)
            status(rid, 0)
        elif type_ in (13, 15):  # REMOVE, RMDIR
            TREE.pop(r.s(), None)
            status(rid, 0)
        else:
            status(rid, 8, b"Unsupported")


main()
