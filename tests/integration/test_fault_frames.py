"""Faults in the middle of SSH sessions and SFTP transfers, mostly against
OpenSSH's sshd on loopback (its own per test, so the processes serving a
connection are exactly the listener's descendants):

- the server's processes for the connection killed, and the TCP connection
  cut by a relay that is killed or resets both sides, during a download in
  an interactive session and during an SFTP download: one fatal frame with
  the network error, an exit frame with status -1 and the same text, and
  no downloaded file left as if complete; the same faults during an SFTP
  upload, once the relay has passed a given number of bytes: the upload
  answered as failed, the remote file shorter than the source;
- a remote command that stops reading while the application keeps sending
  input: the helper stops reading its input, its memory stays bounded, and
  once the command reads again every byte arrives;
- a full disk (a 1 MiB tmpfs) under an SFTP download: the download fails,
  nothing is left in the folder, and the helper goes on serving;
- an application that reads the helper's output slowly: memory stays
  bounded and every byte arrives intact;
- an SFTP server (python3-asyncssh) that sends unasked-for bytes as fast
  as it may: the helper stops reading from it with its memory bounded, and
  ends with the protocol error once an operation reads them.

Memory is the helper's own peak resident size (VmHWM), compared with the
amount of data moved; nothing here measures time.

Usage: test_fault_frames.py PATH_TO_VENDREL_SESSION [--large] [unittest args]
"""

import errno
import hashlib
import os
import platform
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import test_ssh_session_frames as tss  # noqa: E402

LARGE = False
ASAN = False
# Extra environment of the helper: under AddressSanitizer a small
# quarantine, so that freed memory held for use-after-free checks does not
# count as the helper's own.
HELPER_ENV = {}
DEADLINE = 60.0
RELAY = os.path.join(HERE, "..", "support", "tcp_relay.py")
FLOOD_PEER = os.path.join(HERE, "..", "support", "asyncssh_sftp_flood_peer.py")
FOLDER = None
KEY_LINE = None
EOF_TEXT = "Remote side unexpectedly closed network connection"
RESET_TEXT = os.strerror(errno.ECONNRESET)
# A write after the peer's end has gone (its FIN came, then RST answered
# our next bytes).
BROKEN_TEXT = os.strerror(errno.EPIPE)
TOO_LARGE_TEXT = "SFTP protocol error: packet too large"
STAT, GET, PUT = 2, 7, 8
MiB = 1 << 20


def setUpModule():
    global FOLDER, KEY_LINE
    FOLDER = tempfile.mkdtemp(prefix="vendrel-faults-")
    os.chmod(FOLDER, 0o755)
    tss.KEYFILE, KEY_LINE = tss.native_key(FOLDER)


def tearDownModule():
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


# -- processes --------------------------------------------------------------

def descendants(pid):
    """Every process below `pid`, from /proc."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    # The command name may hold blanks; the fields after
                    # it start behind the last parenthesis.
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(name))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), ()):
            out.append(child)
            todo.append(child)
    return out


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def peak_kib(pid, ended_ok=False):
    """The peak resident size of `pid` (VmHWM); 0 for a process that has
    ended (it has none) when `ended_ok`."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    if ended_ok:
        return 0
    raise AssertionError("no peak memory for %d: it has ended" % pid)


def reading_process(root, path):
    """The process below `root` that has `path` open, with that
    descriptor; (None, None) when there is none."""
    for pid in descendants(root):
        try:
            for fdname in os.listdir("/proc/%d/fd" % pid):
                if os.readlink("/proc/%d/fd/%s" % (pid, fdname)) == path:
                    return pid, fdname
        except OSError:
            continue
    return None, None


def blocked_writing(pid):
    """Whether `pid` sleeps in a write to a full pipe or socket."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
    except OSError:
        return False
    return "pipe_write" in wchan or wchan in ("sk_stream_wait_memory", "sock_alloc_send_pskb",
                                              "unix_stream_sendmsg", "wait_woken")


# -- peers ------------------------------------------------------------------

class Relay:
    """tcp_relay.py between the helper and a port; `reset` cuts with RST,
    `kill` kills it; `cut` = (bytes, "reset" or "kill") makes the relay do
    it itself once it has passed that many bytes towards the port."""

    def __init__(self, test, target_port, cut=None):
        self.proc = subprocess.Popen(["/usr/bin/python3", RELAY, str(target_port)]
                                     + [str(a) for a in cut or ()],
                                     stdout=subprocess.PIPE)
        test.addCleanup(self.stop)
        r, _, _ = select.select([self.proc.stdout], [], [], DEADLINE)
        if not r:
            raise AssertionError("the relay did not start")
        self.port = int(self.proc.stdout.readline())

    def reset(self):
        self.proc.send_signal(signal.SIGUSR1)

    def kill(self):
        self.proc.kill()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(DEADLINE)
        self.proc.stdout.close()


class Session(tss.Session):
    """A session against `sshd` (or `port`), recording the SFTP replies."""

    def __init__(self, test, sshd, settings, port=None, sftp=False, env=None):
        tss.SSHD = sshd
        settings = dict(settings)
        if port:
            settings["PortNumber"] = str(port)
        self.progress, self.done = [], []
        super().__init__(settings, sftp=sftp, env=dict(HELPER_ENV, **(env or {})))
        test.addCleanup(self.close)

    def handle(self, f):
        t, p = f
        if t == fd.SFTP_PROGRESS:
            self.progress.append(p)
        elif t == fd.SFTP_DONE:
            r = fd.Reader(p)
            self.done.append((r.u32(), r.bool(), r.str()))
        elif t == fd.SFTP_ATTRS:
            r = fd.Reader(p)
            self.done.append((r.u32(), r.bool(), "attrs"))
        else:
            super().handle(f)

    def send_op(self, id_, op, path, path2=None):
        payload = fd.u32(id_) + fd.byte(op) + fd.string(path)
        if path2 is not None:
            payload += fd.string(path2)
        self.d.send(fd.SFTP_OP, payload)

    def reply(self, id_, timeout=DEADLINE):
        self.until(lambda s: any(d[0] == id_ for d in s.done), timeout, "reply %d" % id_)
        return [d[1:] for d in self.done if d[0] == id_][0]

    def finish_after_fault(self):
        """(fatal texts, exit) once the helper has ended, with output
        counted rather than kept."""
        self.count_only = True
        code, text = self.finish()
        return self.fatals, (code, text)


def sshd_for(test):
    sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nPrintMotd no\n"
                                "PrintLastLog no\nSubsystem sftp internal-sftp\n",
                          log_level="INFO")
    test.addCleanup(sshd.cleanup)
    sshd.authorize(KEY_LINE)
    return sshd


# -- the tests ----------------------------------------------------------------

class ConnectionFaults(unittest.TestCase):
    """Each fault during each kind of transfer. The data never ends (the
    server reads /dev/zero), so the fault always comes mid-transfer."""

    FAULTS = {
        # The server's processes for this connection die: the kernel closes
        # their socket, with FIN, or with RST when unread bytes were still
        # queued; what we see first depends on which comes before our next
        # write.
        "server killed": {EOF_TEXT, RESET_TEXT, BROKEN_TEXT},
        # The relay dies the same way.
        "relay killed": {EOF_TEXT, RESET_TEXT, BROKEN_TEXT},
        # The relay resets both connections.
        "relay reset": {RESET_TEXT},
    }

    def start(self, fault, sftp):
        """sshd, the relay (None when the server itself is killed: the
        helper then talks to it directly) and the session."""
        sshd = sshd_for(self)
        relay = None if fault == "server killed" else Relay(self, sshd.port)
        port = relay.port if relay else None
        if sftp:
            s = Session(self, sshd, {}, port=port, sftp=True)
            s.until(lambda s: s.sftp_ready, what="SFTP ready")
        else:
            s = Session(self, sshd, {"NoPTY": "1", "RemoteCommand": "cat /dev/zero"},
                        port=port)
        return sshd, relay, s

    def fault(self, name, sshd, relay):
        if name == "server killed":
            pids = descendants(sshd.proc.pid)
            self.assertTrue(pids, "no process serves the connection")
            kill_all(pids)
        elif name == "relay killed":
            relay.kill()
        else:
            relay.reset()

    def test_interactive_download(self):
        for name, texts in self.FAULTS.items():
            with self.subTest(fault=name):
                sshd, relay, s = self.start(name, sftp=False)
                s.count_only = True
                s.until(lambda s: s.out_len >= 4 * MiB, what="4 MiB of output")
                self.fault(name, sshd, relay)
                fatals, exit_ = s.finish_after_fault()
                self.assertEqual(len(fatals), 1, fatals)
                self.assertIn(fatals[0], texts)
                self.assertEqual(exit_, (-1, fatals[0]))
                self.assertEqual(s.out_nonzero, 0)

    def test_sftp_download(self):
        for name, texts in self.FAULTS.items():
            for existing in (None, b"old contents"):
                with self.subTest(fault=name, existing=existing):
                    sshd, relay, s = self.start(name, sftp=True)
                    local = tempfile.mkdtemp(dir=FOLDER)
                    target = os.path.join(local, "zero")
                    if existing is not None:
                        with open(target, "wb") as f:
                            f.write(existing)
                    s.send_op(1, GET, "/dev/zero", target)
                    s.until(lambda s: s.progress, what="progress")
                    self.fault(name, sshd, relay)
                    fatals, exit_ = s.finish_after_fault()
                    self.assertEqual(len(fatals), 1, fatals)
                    self.assertIn(fatals[0], texts)
                    self.assertEqual(exit_, (-1, fatals[0]))
                    # The download was answered before the end, as failed,
                    # and the target is as it was.
                    self.assertEqual(s.done, [(1, False, "download failed")])
                    if existing is None:
                        self.assertEqual(os.listdir(local), [])
                    else:
                        self.assertEqual(os.listdir(local), ["zero"])
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), existing)

    def test_sftp_upload(self):
        """The relay cuts once half the source has gone towards the server
        (the SSH traffic before the upload is far smaller)."""
        size = (16 if ASAN else 64) * MiB
        src = os.path.join(tempfile.mkdtemp(dir=FOLDER), "src")
        with open(src, "wb") as f:
            for _ in range(size // MiB):
                f.write(os.urandom(MiB))
        for name, texts in self.FAULTS.items():
            with self.subTest(fault=name):
                sshd = sshd_for(self)
                how = {"server killed": "hold", "relay killed": "kill"}.get(name, "reset")
                relay = Relay(self, sshd.port, cut=(size // 2, how))
                s = Session(self, sshd, {}, port=relay.port, sftp=True)
                s.until(lambda s: s.sftp_ready, what="SFTP ready")
                remote = os.path.join(tempfile.mkdtemp(dir=FOLDER), "dst")
                s.send_op(1, PUT, src, remote)
                if how == "hold":
                    # The relay passes nothing more towards the server.
                    read_line(relay.proc, "HELD", bare=True)
                    self.fault(name, sshd, relay)
                fatals, exit_ = s.finish_after_fault()
                self.assertEqual(len(fatals), 1, fatals)
                self.assertIn(fatals[0], texts)
                self.assertEqual(exit_, (-1, fatals[0]))
                self.assertEqual(s.done, [(1, False, "upload failed")])
                # The server keeps what it had written, and that is less
                # than the whole.
                self.assertLess(os.path.getsize(remote), size)


class Input:
    """Input frames written to the helper without blocking, while its
    output is handled."""

    BLOCK = bytes(range(256)) * 256

    def __init__(self, s):
        self.s = s
        self.fd = s.d.proc.stdin.fileno()
        os.set_blocking(self.fd, False)
        self.pending = b""
        self.queued = 0   # payload bytes put in frames
        self.written = 0  # frame bytes the helper's pipe took

    def push(self, total, idle=None):
        """Sends until `total` payload bytes are written. With `idle`, gives
        up when the pipe has taken nothing for that long instead; returns
        whether everything went."""
        out = self.s.d.proc.stdout.fileno()
        last = time.monotonic()
        while self.pending or self.queued < total:
            if not self.pending:
                n = min(len(self.BLOCK), total - self.queued)
                self.pending = fd.frame(fd.INPUT, self.BLOCK[:n])
                self.queued += n
            wait = last + (idle or DEADLINE) - time.monotonic()
            if wait <= 0:
                if idle:
                    return False
                raise AssertionError("input not taken; %d bytes written" % self.written)
            r, w, _ = select.select([out], [self.fd], [], wait)
            if r:
                self.s.pump(time.monotonic() + DEADLINE)
            if w:
                try:
                    n = os.write(self.fd, self.pending)
                except BlockingIOError:
                    continue
                self.pending = self.pending[n:]
                self.written += n
                last = time.monotonic()
        return True


class StalledServer(unittest.TestCase):
    """The remote command reads nothing until the test lets it; meanwhile
    the application writes input as fast as the helper takes it."""

    def test_input_is_throttled_and_then_delivered(self):
        size = (256 if LARGE else 64) * MiB
        sshd = sshd_for(self)
        gate = os.path.join(tempfile.mkdtemp(dir=FOLDER), "gate")
        os.mkfifo(gate)
        # Held open here, so the command's read waits for a byte, not for
        # a writer.
        gate_fd = os.open(gate, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, gate_fd)
        s = Session(self, sshd, {"NoPTY": "1",
                                 "RemoteCommand": "head -c 1 %s >/dev/null && wc -c" % gate})
        s.started()
        start = peak_kib(s.d.proc.pid)
        pump = Input(s)
        # The helper stops taking input: its pipe stays full (idle is only
        # how long we watch it; a helper that kept reading would take all).
        self.assertFalse(pump.push(size, idle=3.0))
        self.assertLess(pump.written, 16 * MiB)
        stalled_peak = peak_kib(s.d.proc.pid)
        os.write(gate_fd, b"x")
        self.assertTrue(pump.push(size))
        peak = peak_kib(s.d.proc.pid)
        s.special(1)  # EOF
        s.wait_out("%d\n" % size, timeout=2 * DEADLINE)
        self.assertEqual(s.finish(), (0, ""))
        self.assertLess(stalled_peak - start, GROWTH_KIB, "while the server was stalled")
        self.assertLess(peak - start, GROWTH_KIB)


class SlowReader(unittest.TestCase):
    """The server sends far more than the helper may hold while the test
    reads the helper's output a little at a time, stopping every few MiB
    until the whole path back to the server is full."""

    READ = 4096
    PAUSE_EVERY = 4 * MiB

    def test_output_to_a_slow_reader(self):
        size = (200 if LARGE else 64) * MiB
        sshd = sshd_for(self)
        src = os.path.join(tempfile.mkdtemp(dir=FOLDER), "data")
        with open(src, "wb") as f:
            for _ in range(size // MiB):
                f.write(os.urandom(MiB))
        with open(src, "rb") as f:
            expected = hashlib.file_digest(f, "sha256").hexdigest()

        s = Session(self, sshd, {"NoPTY": "1", "RemoteCommand": "exec cat %s" % src})
        s.started()
        pid = s.d.proc.pid
        start = peak_kib(pid)
        out = s.d.proc.stdout.fileno()
        h = hashlib.sha256(s.out)
        got = len(s.out)
        buf = bytearray(s.d.inbuf)
        frames = list(s.d.frames)
        s.d.frames.clear()
        exit_ = None
        peak = 0
        pauses = 0
        next_pause = self.PAUSE_EVERY
        while exit_ is None:
            for t, p in frames:
                if t == fd.OUTPUT and p[0] == 0:
                    h.update(p[1:])
                    got += len(p) - 1
                elif t == fd.OUTPUT or t == fd.FATAL:
                    raise AssertionError("frame %d: %r" % (t, p[:200]))
                elif t == fd.EXIT:
                    exit_ = fd.decode_exit(p)
            frames = []
            if exit_ is not None:
                break
            if got >= next_pause:
                next_pause += self.PAUSE_EVERY
                # Nothing is read until the server's cat waits for the
                # path to drain, or has sent everything.
                deadline = time.monotonic() + DEADLINE
                while True:
                    cat, _ = reading_process(sshd.proc.pid, src)
                    if cat is None or blocked_writing(cat):
                        break
                    if time.monotonic() > deadline:
                        raise AssertionError("the server never had to wait")
                    select.select([], [], [], 0.01)
                if cat is not None:
                    pauses += 1
                peak = max(peak, peak_kib(pid, ended_ok=True))
            r, _, _ = select.select([out], [], [], DEADLINE)
            if not r:
                raise AssertionError("no output; %d of %d bytes" % (got, size))
            chunk = os.read(out, self.READ)
            if not chunk:
                raise AssertionError("output ended without an exit frame")
            buf += chunk
            more, rest = fd.split_frames(buf)
            frames = more
            buf = bytearray(rest)
        self.assertEqual(exit_, (0, ""))
        self.assertEqual((got, h.hexdigest()), (size, expected))
        self.assertGreater(pauses, 0)
        self.assertLess(peak - start, GROWTH_KIB)


class FullDisk(unittest.TestCase):
    """SFTP downloads into a 1 MiB tmpfs."""

    def test_download_onto_a_full_disk(self):
        if os.geteuid() != 0 or not shutil.which("mount"):
            self.skipTest("mounting a tmpfs needs root")
        disk = tempfile.mkdtemp(dir=FOLDER)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", disk])
        remote = tempfile.mkdtemp(dir=FOLDER)
        big, small = os.path.join(remote, "big"), os.path.join(remote, "small")
        with open(big, "wb") as f:
            f.write(os.urandom(4 * MiB))
        with open(small, "wb") as f:
            f.write(os.urandom(768 * 1024))
        sshd = sshd_for(self)
        s = Session(self, sshd, {}, sftp=True)
        s.until(lambda s: s.sftp_ready, what="SFTP ready")

        # Over an older copy, which stays as it was.
        with open(os.path.join(disk, "big"), "wb") as f:
            f.write(b"old")
        s.send_op(1, GET, big, os.path.join(disk, "big"))
        self.assertEqual(s.reply(1), (False, "download failed"))
        # Nothing else is left behind, so the space is free again.
        self.assertEqual(os.listdir(disk), ["big"])
        with open(os.path.join(disk, "big"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        # The helper goes on: a file that fits arrives whole.
        s.send_op(2, GET, small, os.path.join(disk, "small"))
        self.assertEqual(s.reply(2), (True, ""))
        with open(small, "rb") as a, open(os.path.join(disk, "small"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        s.send_op(3, STAT, big)
        self.assertEqual(s.reply(3), (True, "attrs"))
        self.assertEqual(sorted(os.listdir(disk)), ["big", "small"])
        s.d.send(fd.CLOSE)
        self.assertEqual(s.finish()[1], "")


class FloodingServer(unittest.TestCase):
    """An SFTP server (python3-asyncssh) that, once the session is ready,
    sends far more than anybody asked for as fast as the helper takes it."""

    def test_unsolicited_sftp_data_is_throttled(self):
        try:
            import asyncssh  # noqa: F401
        except ImportError:
            self.skipTest("needs python3-asyncssh")
        flood = (256 if LARGE else 96) * MiB
        keys = os.path.join(FOLDER, "flood_authorized_keys")
        with open(keys, "w") as f:
            f.write(KEY_LINE + "\n")
        peer = subprocess.Popen(["/usr/bin/python3", FLOOD_PEER, FOLDER, keys, str(flood)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, peer)
        port = int(read_line(peer, "PORT").split()[1])
        s = Session(self, Listener(port), {}, sftp=True)
        s.until(lambda s: s.sftp_ready, what="SFTP ready")
        pid = s.d.proc.pid
        start = peak_kib(pid)
        sock = socket_to(pid, port)
        if platform.machine() != "x86_64":
            self.skipTest("the poll() witness knows x86-64 system calls only")
        try:
            open("/proc/%d/mem" % pid, "rb").close()
        except OSError:
            self.skipTest("cannot read the helper's memory")
        # Until the server has sent everything, or the helper has stopped
        # reading from it and sleeps.
        sent, deadline = 0, time.monotonic() + 2 * DEADLINE
        while not (sent >= flood or sleeps_not_reading(pid, sock)):
            if time.monotonic() > deadline:
                raise AssertionError("neither throttled nor flooded; %d bytes sent" % sent)
            r, _, _ = select.select([peer.stdout], [], [], 0.01)
            if r:
                sent = int(peer.stdout.readline().split()[1])
        peak = peak_kib(pid)
        self.assertLess(peak - start, 2 * GROWTH_KIB,
                        "peak %d KiB after %d bytes were sent" % (peak, sent))
        self.assertLess(sent, flood)
        # The next reply is read from the flood: a length no packet has.
        s.send_op(1, STAT, "/")
        self.assertEqual(s.reply(1), (False, "attrs"))
        fatals, exit_ = s.finish_after_fault()
        self.assertEqual(fatals, [TOO_LARGE_TEXT])
        self.assertEqual(exit_, (-1, TOO_LARGE_TEXT))


class Listener:
    """A peer listening on `port` on 127.0.0.1."""

    def __init__(self, port):
        self.port = port


def read_line(proc, word, bare=False):
    """The next line `proc` prints, which must be `word` (with `bare`) or
    start with it and a blank."""
    r, _, _ = select.select([proc.stdout], [], [], 2 * DEADLINE)
    line = proc.stdout.readline().decode() if r else ""
    if not (line == word + "\n" if bare else line.startswith(word + " ")):
        raise AssertionError("expected %s from the peer: %r" % (word, line))
    return line


def stop_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait(DEADLINE)
    proc.stdout.close()


def socket_to(pid, port):
    """The descriptor of `pid`'s TCP connection to 127.0.0.1:`port`."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if int(fields[2].rsplit(":", 1)[1], 16) == port:
                    inodes.add(fields[9])
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            continue
        if link.startswith("socket:[") and link[8:-1] in inodes:
            return int(name)
    raise AssertionError("no connection to port %d" % port)


def sleeps_not_reading(pid, sock):
    """Whether `pid` sleeps in poll() (or ppoll()) with a timeout and does
    not watch `sock` for input: read from its memory, and only trusted when
    it did not wake meanwhile (same call, same count of sleeps)."""
    def state():
        with open("/proc/%d/status" % pid) as f:
            switches = [l for l in f if l.startswith("voluntary_ctxt_switches:")]
        with open("/proc/%d/syscall" % pid) as f:
            return switches, f.read().split()
    before, call = state()
    if call[0] not in ("7", "271"):  # poll, ppoll (x86-64)
        return False
    args = [int(a, 16) for a in call[1:7]]
    if call[0] == "7" and args[2] == 0:
        return False  # a look without waiting: the helper is busy
    with open("/proc/%d/mem" % pid, "rb") as f:
        f.seek(args[0])
        table = f.read(8 * args[1])
    if state() != (before, call):
        return False
    for i in range(args[1]):
        fd_, events, _ = struct.unpack_from("iHH", table, 8 * i)
        if fd_ == sock and events & select.POLLIN:
            return False
    return True


# What the helper's peak resident size may grow by over its size once the
# session has started, however much data passes.
GROWTH_KIB = 16 * 1024


def main():
    global LARGE, ASAN
    if len(sys.argv) < 2:
        sys.exit("usage: test_fault_frames.py PATH_TO_VENDREL_SESSION [--large] [args]")
    tss.HELPER = sys.argv.pop(1)
    with open(tss.HELPER, "rb") as f:
        if b"__asan_init" in f.read():
            ASAN = True
            HELPER_ENV["ASAN_OPTIONS"] = ":".join(
                filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1",
                              "thread_local_quarantine_size_kb=64"]))
    if "--large" in sys.argv:
        sys.argv.remove("--large")
        LARGE = True
    prog = unittest.main(exit=False)
    result = prog.result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every test skipped (no tmpfs, say): CTest's skip code.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)


if __name__ == "__main__":
    main()
