"""SFTP through real SSH sessions: vendrel-session's SFTP mode beside
OpenSSH's sftp, both against the same sshd (`Subsystem sftp internal-sftp`)
on loopback, in one run: get and put of one file (default 1 GiB), each
direction's ratio (ours / sftp's throughput, goal >= 1.0), and our listing
of a 100,000-entry folder (time, the helper's peak memory).

Usage: sftp_vs_openssh.py BIN_DIR [MIB]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import USER, keys  # noqa: E402


def ours(exe, zvk, sshd, src, folder):
    fp = sshd_peer.fingerprint(sshd.host_keys[0] + ".pub")
    d = fd.FrameDriver(exe)
    d.expect(fd.HELLO)
    d.send(fd.OPEN_SFTP, fd.settings_map({
        "Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(sshd.port),
        "UserName": USER, "PublicKeyFile": zvk, "TryAgent": "0",
        "SSHManualHostKeys": fp + "="}))
    skip = (fd.SPECIALS, fd.EVENTLOG, fd.OUTPUT)
    d.expect(fd.SFTP_READY, timeout=60, skip=skip)

    def run(id_, code, *paths, reply=fd.SFTP_DONE):
        d.send(fd.SFTP_OP, fd.u32(id_) + fd.byte(code) + b"".join(fd.string(p) for p in paths))
        t0 = time.monotonic()
        while True:
            t, p = d.next_frame(1200)
            if t == reply:
                r = fd.Reader(p)
                r.u32()
                assert r.bool(), p
                return time.monotonic() - t0

    out = {"get": run(1, 7, src, src + ".ours-get"), "put": run(2, 8, src, src + ".ours-put"),
           "list": run(3, 1, folder, reply=fd.SFTP_ENTRIES)}
    with open("/proc/%d/status" % d.proc.pid) as f:
        out["hwm"] = [line.split()[1] for line in f if line.startswith("VmHWM")][0]
    d.send(fd.CLOSE)
    d.read_all(60)
    d.close()
    for suffix in (".ours-get", ".ours-put"):
        os.unlink(src + suffix)
    return out


def openssh(key, sshd, src, tmp):
    """sftp's seconds per transfer, less the time of a session that only
    logs in and runs "pwd" (ours are timed from the request on)."""
    out = {}
    for name, cmd in (("login", "pwd"), ("get", "get %s %s.their-get" % (src, src)),
                      ("put", "put %s %s.their-put" % (src, src))):
        batch = os.path.join(tmp, "batch")
        with open(batch, "w") as f:
            f.write(cmd + "\n")
        t0 = time.monotonic()
        subprocess.run(["sftp", "-q", "-b", batch, "-i", key, "-P", str(sshd.port),
                        "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                        "%s@127.0.0.1" % USER], check=True, stdout=subprocess.DEVNULL)
        out[name] = time.monotonic() - t0 - out.get("login", 0.0)
    for suffix in (".their-get", ".their-put"):
        os.unlink(src + suffix)
    return out


def main():
    exe = os.path.join(sys.argv[1], "vendrel-session")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    tmp = tempfile.mkdtemp(prefix="vendrel-sftp-bench-")
    sshd = None
    try:
        zvk, our_line, their_line = keys(tmp)
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\n")
        sshd.authorize(our_line)
        sshd.authorize(their_line)
        src = os.path.join(tmp, "src")
        with open(src, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(mib):
                f.write(block)
        folder = os.path.join(tmp, "many")
        os.mkdir(folder)
        for i in range(99998):  # with "." and "..": 100,000 entries
            os.close(os.open(os.path.join(folder, "f%06d" % i), os.O_CREAT | os.O_WRONLY))
        theirs = openssh(os.path.join(tmp, "id_ed25519"), sshd, src, tmp)
        mine = ours(exe, zvk, sshd, src, folder)
        for way in ("get", "put"):
            print("%s %d MiB: vendrel %.2f s (%.0f MiB/s), sftp %.2f s (%.0f MiB/s), "
                  "ratio %.2f" % (way, mib, mine[way], mib / mine[way], theirs[way],
                                  mib / theirs[way], theirs[way] / mine[way]))
        print("list 100000 entries: %.2f s, helper peak memory (VmHWM) %s KiB"
              % (mine["list"], mine["hwm"]))
    finally:
        if sshd:
            sshd.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
