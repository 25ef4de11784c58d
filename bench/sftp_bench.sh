#!/usr/bin/env bash
# SFTP mode through the whole helper: get and put of a large file and a
# listing of a 100,000-entry folder, with OpenSSH's sftp-server as the
# subsystem child of the test build (no SSH in between yet). Prints seconds,
# MiB/s and the helper's peak memory.
# Usage: sftp_bench.sh BIN_DIR [MIB]
set -euo pipefail
bin=${1:?bin dir}
mib=${2:-1024}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$bin/vendrel-session-testbackend" "$tmp" "$mib" "$here/../tests/support" <<'PY'
import os, sys, time
exe, tmp, mib, support = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, support)
import framedriver as fd

def op(d, id_, code, *paths):
    d.send(fd.SFTP_OP, fd.u32(id_) + fd.byte(code) + b"".join(fd.string(p) for p in paths))

def wait(d, type_):
    while True:
        t, p = d.next_frame(600)
        if t == type_:
            r = fd.Reader(p); r.u32(); assert r.bool(), p
            return
src = os.path.join(tmp, "src")
with open(src, "wb") as f:
    block = os.urandom(1 << 20)
    for _ in range(mib):
        f.write(block)
folder = os.path.join(tmp, "many")
os.mkdir(folder)
for i in range(99998):  # with "." and "..": 100,000 entries
    os.close(os.open(os.path.join(folder, "f%06d" % i), os.O_CREAT | os.O_WRONLY, 0o644))

d = fd.FrameDriver(exe, env={"VENDREL_TEST_SFTP_SERVER": "/usr/lib/openssh/sftp-server"})
d.expect(fd.HELLO)
d.send(fd.OPEN_SFTP, fd.settings_map({"HostName": "bench"}))
d.expect(fd.SFTP_READY, skip=(fd.SPECIALS, fd.EVENTLOG))
for id_, code, a, b, name, done in ((1, 7, src, src + ".got", "get", fd.SFTP_DONE),
                                    (2, 8, src, src + ".put", "put", fd.SFTP_DONE)):
    t0 = time.monotonic(); op(d, id_, code, a, b); wait(d, done); secs = time.monotonic() - t0
    print("%s %d MiB: %.2f s, %.0f MiB/s" % (name, mib, secs, mib / secs))
t0 = time.monotonic(); op(d, 3, 1, folder); wait(d, fd.SFTP_ENTRIES)
print("list 100000 entries: %.2f s" % (time.monotonic() - t0))
with open("/proc/%d/status" % d.proc.pid) as f:
    hwm = [l.split()[1] for l in f if l.startswith("VmHWM")][0]
print("helper peak memory (VmHWM): %s KiB" % hwm)
d.send(fd.CLOSE); d.read_all(60); d.close()
PY
