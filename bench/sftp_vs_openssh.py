"""SFTP through real SSH sessions: vendrel-session's SFTP mode beside
OpenSSH's sftp, both against the same sshd (`Subsystem sftp internal-sftp`)
on loopback with one cipher (aes128-gcm), in one run: get and put of one file (default 1 GiB), each
direction's ratio (ours / sftp's throughput, goal >= 1.0), and our listing
of a 100,000-entry folder (time, the helper's peak memory).

Login time is handled the same way for both: every run is one client
process timed from its start to its exit, and the median of runs that only
log in (ours: until the SFTP session is ready, then close; sftp: a batch
of "pwd") is taken off each transfer's median. sftp's standard output goes
to /dev/null; our helper's frames (the ready frame, progress frames, one
per 64 KiB, and the done frame) are read through a pipe. Below each
direction, a "cpu" line: per MiB, the CPU time (user and system, login's
taken off) of our helper, of sftp with the ssh it runs, and of the sshd's
session serving each. Medians of RUNS runs, the clients alternating.

Usage: sftp_vs_openssh.py BIN_DIR [MIB] [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import USER, keys, sshd_cpu, wait_cpu  # noqa: E402

CIPHER = "aes128-gcm@openssh.com"


def ours(exe, zvk, sshd, src, folder):
    """One helper: get, put and the listing each timed from its request on
    (bench/sftp_transfers_vs_openssh.py's view of the helper alone)."""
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


def proc_cpu(pid):
    """CPU seconds (user and system) the process `pid` has used so far."""
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")


def ours_run(exe, zvk, sshd, op=None, cpu=None):
    """One helper process from its start to its exit: the SFTP session
    opened, `op` (code, paths) run if given, then closed. (seconds, the
    helper's peak memory in KiB); the helper's CPU seconds, read before it
    is told to close, are appended to the list `cpu` when given."""
    fp = sshd_peer.fingerprint(sshd.host_keys[0] + ".pub")
    d = fd.FrameDriver(exe, start=False)
    t0 = time.monotonic()
    d.start()
    d.expect(fd.HELLO)
    d.send(fd.OPEN_SFTP, fd.settings_map({
        "Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(sshd.port),
        "UserName": USER, "PublicKeyFile": zvk, "TryAgent": "0",
        "SSHManualHostKeys": fp + "="}))
    skip = (fd.SPECIALS, fd.EVENTLOG, fd.OUTPUT)
    d.expect(fd.SFTP_READY, timeout=60, skip=skip)
    hwm = None
    if op:
        code, paths = op
        reply = fd.SFTP_ENTRIES if code == 1 else fd.SFTP_DONE
        d.send(fd.SFTP_OP, fd.u32(1) + fd.byte(code) + b"".join(fd.string(p) for p in paths))
        while True:
            t, p = d.next_frame(1200)
            if t == reply:
                r = fd.Reader(p)
                r.u32()
                assert r.bool(), p
                break
        with open("/proc/%d/status" % d.proc.pid) as f:
            hwm = [line.split()[1] for line in f if line.startswith("VmHWM")][0]
    if cpu is not None:
        cpu.append(proc_cpu(d.proc.pid))
    d.send(fd.CLOSE)
    d.read_all(60)
    d.proc.wait(60)
    elapsed = time.monotonic() - t0
    d.close()
    return elapsed, hwm


def sftp_run(key, sshd, tmp, cmd, cpu=None):
    """sftp from its start to its exit; its CPU seconds and its ssh's
    (which it waits for) are appended to the list `cpu` when given."""
    batch = os.path.join(tmp, "batch")
    with open(batch, "w") as f:
        f.write(cmd + "\n")
    t0 = time.monotonic()
    p = subprocess.Popen(["sftp", "-q", "-b", batch, "-i", key, "-P", str(sshd.port),
                          "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                          "%s@127.0.0.1" % USER], stdout=subprocess.DEVNULL)
    code, used = wait_cpu(p)
    if code != 0:
        raise subprocess.CalledProcessError(code, p.args)
    if cpu is not None:
        cpu.append(used)
    return time.monotonic() - t0


def with_sshd(sshd, cpu, fn):
    """Runs `fn`; appends the CPU seconds of the sshd's session to `cpu`."""
    before = sshd_cpu(sshd)
    t = fn()
    time.sleep(0.3)  # the listener reaps the session's processes
    cpu.append(sshd_cpu(sshd) - before)
    return t


def measure(exe, zvk, key, sshd, src, tmp, runs):
    """Medians of the transfers' times less the medians of the logins, and
    of the clients' and the sshd's CPU seconds, login's taken off."""
    kinds = ("login", "get", "put")
    times = {k: ([], []) for k in kinds}
    client = {k: ([], []) for k in kinds}
    server = {k: ([], []) for k in kinds}
    ops = {"login": (None, "pwd"), "get": ((7, (src, src + ".ours-get")),
                                           "get %s %s.their-get" % (src, src)),
           "put": ((8, (src, src + ".ours-put")), "put %s %s.their-put" % (src, src))}
    for _ in range(runs):
        for k in kinds:
            op, cmd = ops[k]
            times[k][0].append(with_sshd(sshd, server[k][0], lambda: ours_run(
                exe, zvk, sshd, op, cpu=client[k][0])[0]))
            # Each copy goes as soon as it is made: its pages, not yet on
            # disk, would otherwise pile up over the round until the kernel
            # throttled whichever writer came later (the put runs, mostly).
            if op:
                os.unlink(src + ".ours-" + k)
            times[k][1].append(with_sshd(sshd, server[k][1], lambda: sftp_run(
                key, sshd, tmp, cmd, cpu=client[k][1])))
            if op:
                os.unlink(src + ".their-" + k)
    med = {k: (statistics.median(a), statistics.median(b)) for k, (a, b) in times.items()}

    def cpu_of(table):
        m = {k: [statistics.median(table[k][s]) for s in (0, 1)] for k in kinds}
        return {w: (m[w][0] - m["login"][0], m[w][1] - m["login"][1]) for w in ("get", "put")}
    return ({way: (med[way][0] - med["login"][0], med[way][1] - med["login"][1])
             for way in ("get", "put")}, med["login"], cpu_of(client), cpu_of(server))


def main():
    exe = os.path.join(sys.argv[1], "vendrel-session")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tmp = tempfile.mkdtemp(prefix="vendrel-sftp-bench-")
    sshd = None
    try:
        zvk, our_line, their_line = keys(tmp)
        # One cipher on the sshd, so that both clients use it (left to their
        # own preferences they would not pick the same one).
        sshd = sshd_peer.Sshd(extra="Ciphers %s\nPermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\n" % CIPHER, log_level="INFO")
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
        res, login, client, server = measure(exe, zvk, os.path.join(tmp, "id_ed25519"), sshd,
                                             src, tmp, runs)
        print("%s; whole client processes, login (median: ours %.2f s, sftp %.2f s) taken off; "
              "medians of %d runs" % (CIPHER, login[0], login[1], runs))
        for way in ("get", "put"):
            mine, theirs = res[way]
            print("%s %d MiB: vendrel %.2f s (%.0f MiB/s), sftp %.2f s (%.0f MiB/s), "
                  "ratio %.2f" % (way, mib, mine, mib / mine, theirs, mib / theirs,
                                  theirs / mine), flush=True)
            print("cpu %s: client ms/MiB ours %.3f sftp+ssh %.3f; sshd ms/MiB ours %.3f "
                  "sftp %.3f" % (way, client[way][0] * 1e3 / mib, client[way][1] * 1e3 / mib,
                                 server[way][0] * 1e3 / mib, server[way][1] * 1e3 / mib),
                  flush=True)
        took, hwm = ours_run(exe, zvk, sshd, (1, (folder,)))
        print("list 100000 entries: %.2f s, helper peak memory (VmHWM) %s KiB"
              % (took - login[0], hwm))
    finally:
        if sshd:
            sshd.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
