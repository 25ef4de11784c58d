"""Whole-process SSH session throughput and echo latency of vendrel-session
beside OpenSSH's ssh, against the same sshd on loopback, one sshd per
cipher so that both clients negotiate the same one.

Both clients are measured alike: each is a process timed from its start to
its exit, with its standard output (our helper's output frames, ssh's
standard output) going to /dev/null, and the median time of a session that
only logs in and runs `true` taken off each client's times.

  upload:   1 GiB of zeros into `cat > /dev/null` (ours: as input frames
            written to its standard input; ssh: its standard input)
  download: `cat` of a 1 GiB file
  echo:     one keystroke in a pty to its echo, median of 200

Before timing, one download through our helper is read frame by frame and
its byte count checked. Below each row, a "cpu" line: per MiB moved, the
CPU time (user and system, login's taken off) of each client process, of
the sshd's session processes and of the command they ran (sampled), and
the sshd's share of one core over the transfer. Our 16 KiB channel packets
cost the sshd more per byte than ssh's 32 KiB ones, and on loopback the
sshd is what limits a download. Medians of RUNS runs, the clients
alternating.

Usage: ssh_session_vs_openssh.py BIN_DIR [MIB] [RUNS]
"""

import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402

ZVK_CHECKER = os.path.join(HERE, "..", "helper", "keys", "tests", "zvk_checker.py")
CASES = [("aes128-gcm@openssh.com", None), ("chacha20-poly1305@openssh.com", None),
         ("aes256-ctr", "hmac-sha2-256-etm@openssh.com")]
USER = os.environ.get("USER", "root")


def keys(folder):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                    os.path.join(folder, "id_ed25519")], check=True)
    alg, pub, priv = subprocess.run(["/usr/bin/python3", ZVK_CHECKER, "genkey", "ed25519"],
                                    capture_output=True, text=True, check=True).stdout.split()
    text = subprocess.run(["/usr/bin/python3", ZVK_CHECKER, "write", alg, pub, priv,
                           b"bench".hex(), "3"], capture_output=True, check=True).stdout
    zvk = os.path.join(folder, "id.zvk")
    with open(zvk, "wb") as f:
        f.write(text)
    os.chmod(zvk, 0o600)
    import base64
    ours = "%s %s" % (alg, base64.b64encode(bytes.fromhex(pub)).decode())
    with open(os.path.join(folder, "id_ed25519.pub")) as f:
        theirs = f.read()
    return zvk, ours, theirs


class Ours:
    def __init__(self, exe, sshd, zvk, settings, keep=False):
        self.d = fd.FrameDriver(exe)
        self.d.expect(fd.HELLO)
        base = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(sshd.port),
                "UserName": USER, "PublicKeyFile": zvk, "TryAgent": "0"}
        base.update(settings)
        self.d.send(fd.OPEN, fd.settings_map(base))
        self.out = 0
        self.data = bytearray() if keep else None  # the output itself, when kept
        self.exit = None
        self.log = []

    def step(self, timeout):
        """Handles one frame; None when none came within `timeout`."""
        try:
            f = self.d.next_frame(timeout)
        except fd.HelperTimeout:
            return None
        if f is None:
            return None
        t, p = f
        if t == fd.OUTPUT and p[0] == 0:
            self.out += len(p) - 1
            if self.data is not None:
                self.data += p[1:]
        elif t == fd.HOSTKEY:
            self.d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
        elif t == fd.EVENTLOG:
            self.log.append(fd.decode_string(p))
        elif t == fd.EXIT:
            self.exit = fd.decode_exit(p)
        return f

    def until_started(self):
        while "Started a shell/command" not in self.log:
            if self.step(60) is None or self.exit is not None:
                raise RuntimeError("no session: %r %r" % (self.exit, self.log[-3:]))

    def finish(self):
        while self.exit is None:
            if self.step(600) is None:
                raise RuntimeError("no exit frame")
        self.d.close()
        return self.exit


def ssh_cmd(sshd, folder, cipher, mac, *args):
    cmd = ["ssh", "-q", "-F", "none", "-i", os.path.join(folder, "id_ed25519"), "-p",
           str(sshd.port), "-o", "StrictHostKeyChecking=no", "-o",
           "UserKnownHostsFile=/dev/null", "-o", "Ciphers=" + cipher]
    if mac:
        cmd += ["-o", "MACs=" + mac]
    return cmd + list(args) + [USER + "@127.0.0.1"]


def time_ours_upload(exe, sshd, zvk, nbytes, source=None, command="cat > /dev/null",
                     settings=None):
    """Sends `nbytes` of zero bytes, or the file `source`, as input frames to
    `command`; returns (seconds, exit, the session)."""
    s = Ours(exe, sshd, zvk, dict({"NoPTY": "1", "RemoteCommand": command}, **(settings or {})),
             keep=source is not None)
    s.until_started()
    zeros = fd.frame(fd.INPUT, b"\0" * 65536)
    src = open(source, "rb") if source else None
    t0 = time.monotonic()
    for _ in range(nbytes // 65536):
        s.d.send_raw(fd.frame(fd.INPUT, src.read(65536)) if src else zeros)
        while s.step(0) is not None:
            pass
    s.d.send(fd.SPECIAL, fd.u32(1) + fd.u32(0))
    code = s.finish()
    if src:
        src.close()
    return time.monotonic() - t0, code, s


def time_ours_download(exe, sshd, zvk, path, nbytes, settings=None):
    s = Ours(exe, sshd, zvk, dict({"NoPTY": "1", "RemoteCommand": "cat " + path},
                                  **(settings or {})))
    t0 = time.monotonic()
    code = s.finish()
    assert s.out == nbytes, (s.out, nbytes)
    return time.monotonic() - t0, code, s


def time_ssh(cmd, stdin=None):
    t0 = time.monotonic()
    subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - t0


def echo_latency_ours(exe, sshd, zvk, n=200):
    s = Ours(exe, sshd, zvk, {})
    s.until_started()
    s.d.send(fd.INPUT, b"stty -icanon; cat\n")
    time.sleep(1)  # let the shell settle before measuring (not a test)
    while s.step(0.2) is not None:
        pass
    times = []
    for i in range(n):
        before = s.out
        t0 = time.monotonic()
        s.d.send(fd.INPUT, b"x")
        while s.out == before:
            s.step(10)
        times.append(time.monotonic() - t0)
    s.d.send(fd.CLOSE)
    s.finish()
    return statistics.median(times)


def echo_latency_ssh(sshd, folder, n=200):
    pid, master = pty.fork()
    if pid == 0:
        cmd = ssh_cmd(sshd, folder, "aes128-gcm@openssh.com", None, "-tt")
        os.execvp(cmd[0], cmd + ["stty -icanon; exec cat"])
    time.sleep(2)
    while select.select([master], [], [], 0.2)[0]:
        os.read(master, 65536)
    times = []
    for i in range(n):
        t0 = time.monotonic()
        os.write(master, b"x")
        while not os.read(master, 65536):
            pass
        times.append(time.monotonic() - t0)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    return statistics.median(times)


class Timed:
    """One run of our helper as its own process, timed from its start to its
    exit: the open frame (host key given in the settings, so nothing is
    asked) and, for uploads, `upload` bytes of zeros as input frames and an
    EOF special on its standard input; its output frames to /dev/null."""

    def __init__(self, exe, sshd, zvk, settings):
        self.exe = os.path.abspath(exe)
        self.folder = tempfile.mkdtemp(prefix="vendrel-bench-run-")
        for sub in ("zarvo", "home", "tmp"):
            os.mkdir(os.path.join(self.folder, sub), 0o700)
        self.env = dict(os.environ, ZARVODIR=os.path.join(self.folder, "zarvo"),
                        HOME=os.path.join(self.folder, "home"),
                        TMPDIR=os.path.join(self.folder, "tmp"))
        base = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(sshd.port),
                "UserName": USER, "PublicKeyFile": zvk, "TryAgent": "0",
                "SSHManualHostKeys": sshd_peer.fingerprint(sshd.host_keys[0] + ".pub") + "="}
        base.update(settings)
        self.open = fd.frame(fd.OPEN, fd.settings_map(base))

    def run(self, upload=0, wrap=()):
        block = fd.frame(fd.INPUT, b"\0" * 65536) * 16  # 1 MiB of input per write
        t0 = time.monotonic()
        p = subprocess.Popen(list(wrap) + [self.exe], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=self.env, cwd=self.folder)
        p.stdin.write(self.open)
        if upload:
            for _ in range(upload >> 20):
                p.stdin.write(block)
            p.stdin.write(fd.frame(fd.SPECIAL, fd.u32(1) + fd.u32(0)))
        p.stdin.flush()
        # Standard input stays open: its end would close the session.
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.monotonic() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        p.stdin.close()
        if p.returncode != 0:
            raise RuntimeError("vendrel-session ended with %d" % p.returncode)
        self.cpu = usage.ru_utime + usage.ru_stime
        return elapsed

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_cpu(p):
    """Waits for `p`; (exit code, its CPU seconds, user and system)."""
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_utime + usage.ru_stime


class SshRun:
    """ssh timed from its start to its exit, its standard output to
    /dev/null; `cpu` is the CPU time of the ssh process alone."""

    def __init__(self):
        self.cpu = 0.0

    def run(self, cmd, upload=0):
        t0 = time.monotonic()
        src = None
        if upload:
            src = subprocess.Popen(["head", "-c", str(upload), "/dev/zero"],
                                   stdout=subprocess.PIPE)
        p = subprocess.Popen(cmd, stdin=src.stdout if src else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL)
        if src:
            src.stdout.close()
        code, self.cpu = wait_cpu(p)
        if src:
            src.wait()
        if code != 0:
            raise subprocess.CalledProcessError(code, cmd)
        return time.monotonic() - t0


def time_ssh_run(cmd, upload=0):
    return SshRun().run(cmd, upload)


def sshd_cpu(sshd):
    """CPU seconds of the sshd's finished sessions (their processes and the
    commands they ran), once reaped."""
    f = open("/proc/%d/stat" % sshd.proc.pid).read().rsplit(")", 1)[1].split()
    return (int(f[13]) + int(f[14])) / os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """{pid: (name, CPU seconds)} of every process below `pid`, found
    through the kernel's children lists (cheap enough to sample often)."""
    found, pending = {}, [pid]
    while pending:
        p = pending.pop()
        try:
            kids = []
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    kids += [int(k) for k in f.read().split()]
        except OSError:
            continue
        for k in kids:
            try:
                text = open("/proc/%d/stat" % k).read()
            except OSError:
                continue
            f = text.rsplit(")", 1)[1].split()
            found[k] = (text[text.index("(") + 1:text.rindex(")")],
                        (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK"))
            pending.append(k)
    return found


class CommandCpu(threading.Thread):
    """Samples the sshd's descendants while a session runs: the CPU its
    command's processes (not named sshd) last showed, so that the sshd's
    own share can be told from the command's."""

    def __init__(self, sshd):
        super().__init__(daemon=True)
        self.pid, self.seen, self.done = sshd.proc.pid, {}, threading.Event()

    def run(self):
        while not self.done.wait(0.05):
            for p, (name, cpu) in descendants(self.pid).items():
                if not name.startswith("sshd"):
                    self.seen[p] = cpu

    def stop(self):
        self.done.set()
        self.join()
        return sum(self.seen.values())


def with_sshd_cpu(sshd, run):
    """(seconds of `run`, the CPU seconds the sshd's session took, of which
    the command's)."""
    before = sshd_cpu(sshd)
    sampler = CommandCpu(sshd)
    sampler.start()
    t = run()
    command = sampler.stop()
    time.sleep(0.3)  # the listener reaps the session's processes
    return t, sshd_cpu(sshd) - before, command


def main():
    exe = os.path.join(sys.argv[1], "vendrel-session")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    folder = tempfile.mkdtemp(prefix="vendrel-bench-")
    try:
        run(exe, mib, runs, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)  # the keys and the big file


def run(exe, mib, runs, folder):
    nbytes = mib << 20
    zvk, ours_line, theirs_line = keys(folder)
    big = os.path.join(folder, "big")
    subprocess.run(["head", "-c", str(nbytes), "/dev/urandom"], stdout=open(big, "wb"), check=True)
    print("both clients' standard output to /dev/null; login time (median) taken off; "
          "medians of %d runs" % runs)
    print("%-44s %10s %10s %7s" % ("case", "ours MiB/s", "ssh MiB/s", "ratio"))
    only = os.environ.get("VN_BENCH_CASES")  # e.g. "aes128-gcm" to run one cipher
    for cipher, mac in CASES:
        if only and not any(o in cipher for o in only.split(",")):
            continue
        extra = "Ciphers %s\n" % cipher + ("MACs %s\n" % mac if mac else "")
        # A quiet sshd: its log would cost it time per packet.
        sshd = sshd_peer.Sshd(extra=extra + "PermitRootLogin prohibit-password\n",
                              log_level="INFO")
        timed = {}
        try:
            sshd.authorize(ours_line)
            sshd.authorize(theirs_line)
            name = cipher + ("+" + mac if mac else "")
            try:  # the checked pass: every byte arrives, read frame by frame
                time_ours_download(exe, sshd, zvk, big, nbytes)
            except RuntimeError as e:
                print("vendrel-session cannot log in yet (%s); skipped" % e)
                return
            for what, cmd in (("login", "true"), ("upload", "cat > /dev/null"),
                              ("download", "cat " + big)):
                timed[what] = Timed(exe, sshd, zvk, {"NoPTY": "1", "RemoteCommand": cmd})
            ssh = lambda cmd: ssh_cmd(sshd, folder, cipher, mac) + [cmd]  # noqa: E731
            res = {k: ([], []) for k in ("login", "upload", "download")}
            # Per run: (client CPU, sshd session CPU with its command, the command's)
            cpu = {k: ([], []) for k in ("login", "upload", "download")}
            sshrun = SshRun()

            def one(what, side, fn):
                t, c, command = with_sshd_cpu(sshd, fn)
                res[what][side].append(t)
                client = timed[what].cpu if side == 0 else sshrun.cpu
                cpu[what][side].append((client, c, command))
            for _ in range(runs):
                one("login", 0, lambda: timed["login"].run())
                one("login", 1, lambda: sshrun.run(ssh("true")))
                one("upload", 0, lambda: timed["upload"].run(upload=nbytes))
                one("upload", 1, lambda: sshrun.run(ssh("cat > /dev/null"), upload=nbytes))
                one("download", 0, lambda: timed["download"].run())
                one("download", 1, lambda: sshrun.run(ssh("cat " + big)))
            lo, ls = (statistics.median(x) for x in res["login"])
            login_cpu = [[statistics.median(r[i] for r in cpu["login"][side]) for i in range(3)]
                         for side in (0, 1)]
            for what in ("upload", "download"):
                a = statistics.median(res[what][0]) - lo
                b = statistics.median(res[what][1]) - ls
                # ms of CPU per MiB moved, each client's login taken off
                per = [[(statistics.median(r[i] for r in cpu[what][side]) - login_cpu[side][i])
                        * 1e3 / mib for i in range(3)] for side in (0, 1)]
                print("%-44s %10.0f %10.0f %7.2f" % ("%s %s" % (what, name), mib / a, mib / b,
                                                     b / a), flush=True)
                # The sshd's own share (its command's taken off) as a share of
                # one core over the transfer: near 100% means it limits the run.
                busy = [(per[0][1] - per[0][2]) * mib / 1e3 / a,
                        (per[1][1] - per[1][2]) * mib / 1e3 / b]
                print("cpu %s %s: client ms/MiB ours %.3f ssh %.3f; sshd ms/MiB ours %.3f "
                      "ssh %.3f; command ms/MiB ours %.3f ssh %.3f; sshd busy ours %.0f%% "
                      "ssh %.0f%%" % (what, name, per[0][0], per[1][0], per[0][1] - per[0][2],
                                      per[1][1] - per[1][2], per[0][2], per[1][2],
                                      busy[0] * 100, busy[1] * 100), flush=True)
            print("%-44s %9.0fms %9.0fms" % ("login", lo * 1e3, ls * 1e3))
            if cipher == CASES[0][0] and not os.environ.get("VN_BENCH_NO_ECHO"):
                lo = echo_latency_ours(exe, sshd, zvk)
                ls = echo_latency_ssh(sshd, folder)
                print("%-44s %9.3fms %9.3fms %7.2f" % ("echo latency (median)", lo * 1e3,
                                                       ls * 1e3, ls / lo))
        finally:
            for t in timed.values():
                t.cleanup()
            sshd.cleanup()


if __name__ == "__main__":
    main()
