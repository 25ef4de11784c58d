"""A frame client for vendrel-session, written from the wire format alone.

It starts the helper as the application does (fresh ZARVODIR, HOME and
TMPDIR in a folder of its own, pipes on standard input and output), sends
frames and collects the frames that come back, always with a deadline.
Standard library only.

Under CTest (VN_TEST_STATE names this test's folder below the state root)
that folder is made there and kept, with a transcript of the frames the
helper wrote on standard output (frames.out: all of them, bulk output up to
a limit) and its standard error (stderr.txt), for the secrets scan after
the run. The frames sent to the helper are not recorded: prompt replies
carry passwords on purpose. Elsewhere the folder is temporary and removed
at close.

    with FrameDriver(path) as d:
        d.expect(HELLO)
        d.send(OPEN, settings_map({"HostName": "example"}))
        payload = d.expect(FATAL)
"""

import os
import re
import selectors
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import test_secrets

# Frames to the helper.
OPEN, INPUT, RESIZE, PROMPT_REPLY, HOSTKEY_REPLY, DIALOG_REPLY = 1, 2, 3, 4, 5, 6
SPECIAL, CLOSE, CHANGE_SETTINGS, OPEN_SFTP, SFTP_OP, SFTP_CANCEL = 7, 8, 9, 10, 11, 12
# Frames from the helper.
HELLO, OUTPUT, EVENTLOG, PROMPT, HOSTKEY, DIALOG = 128, 129, 130, 131, 132, 133
FATAL, NONFATAL, ECHOEDIT, EXIT, SPECIALS = 134, 135, 136, 137, 138
SFTP_READY, SFTP_ENTRIES, SFTP_ATTRS, SFTP_RESULT = 139, 140, 141, 142
SFTP_PROGRESS, SFTP_DONE = 143, 144

DEFAULT_TIMEOUT = 20.0

# Bulk frames (session output, directory listings) kept per helper; past
# this (the bulk transfers) only the other frames are recorded.
TRANSCRIPT_BULK_LIMIT = 8 << 20

# Session-log settings for tests that hand the helper secrets: the log goes
# into the helper's folder (its working directory), so the scan reads it.
SESSION_LOG = "session.log"


def logged(settings, logtype="3"):
    """`settings` with the session log on (3: SSH packets, 4: SSH packets
    and raw data, 2: all session output) into SESSION_LOG."""
    return dict(settings, LogType=logtype, LogFileName=SESSION_LOG, LogFileClash="0")


def current_case():
    """The running unittest case's method name, for folder names."""
    f = sys._getframe(1)
    while f is not None:
        obj = f.f_locals.get("self")
        if isinstance(obj, unittest.TestCase):
            name = obj.id().rsplit(".", 1)[-1]
            return re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:48]
        f = f.f_back
    return "setup"


def helper_folder(prefix):
    """A folder for one helper process: kept below this test's state
    folder under CTest, else a temporary one. Returns (path, kept)."""
    state = test_secrets.state_dir()
    if state:
        os.makedirs(state, exist_ok=True)
        return tempfile.mkdtemp(prefix="%s-" % current_case(), dir=state), True
    return tempfile.mkdtemp(prefix=prefix), False


class Transcript:
    """The frames a helper wrote on standard output, for the secrets scan:
    every frame, but session output and listings only up to a limit."""

    BULK = (OUTPUT, SFTP_ENTRIES)

    def __init__(self, path):
        self.file = open(path, "wb") if path else None
        self.bulk = 0
        self.dropped = 0

    def add(self, type_, payload):
        if self.file is None:
            return
        if type_ in self.BULK:
            if self.bulk + len(payload) > TRANSCRIPT_BULK_LIMIT:
                self.dropped += len(payload)
                return
            self.bulk += len(payload)
        self.file.write(frame(type_, payload))

    def close(self, rest=b""):
        if self.file is not None:
            self.file.write(rest)
            if self.dropped:
                self.file.write(b"\n[%d bytes of bulk frames not kept]\n" % self.dropped)
            self.file.close()
            self.file = None


# -- encoding ---------------------------------------------------------------

def u32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def byte(value):
    return struct.pack(">B", value)


def boolean(value):
    return b"\x01" if value else b"\x00"


def string(value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    return u32(len(value)) + value


def settings_map(pairs):
    """Key and value strings in ascending key order."""
    return b"".join(string(k) + string(v) for k, v in sorted(pairs.items()))


def frame(type_, payload=b""):
    return byte(type_) + u32(len(payload)) + payload


# -- decoding ---------------------------------------------------------------

class DecodeError(Exception):
    pass


class Reader:
    """Strict cursor over a payload: running out of bytes raises."""

    def __init__(self, payload):
        self.data = bytes(payload)
        self.pos = 0

    def take(self, n):
        if len(self.data) - self.pos < n:
            raise DecodeError("payload too short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def byte(self):
        return self.take(1)[0]

    def bool(self):
        return self.byte() != 0

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def s32(self):
        return struct.unpack(">i", self.take(4))[0]

    def bytes(self):
        return self.take(self.u32())

    def str(self):
        return self.bytes().decode("utf-8")

    def rest(self):
        return self.take(len(self.data) - self.pos)

    def done(self):
        return self.pos == len(self.data)


def split_frames(buf):
    """Returns (frames, rest): complete (type, payload) frames and the tail."""
    frames = []
    pos = 0
    while len(buf) - pos >= 5:
        type_ = buf[pos]
        length = struct.unpack(">I", buf[pos + 1:pos + 5])[0]
        if len(buf) - pos - 5 < length:
            break
        frames.append((type_, bytes(buf[pos + 5:pos + 5 + length])))
        pos += 5 + length
    return frames, bytes(buf[pos:])


def decode_exit(payload):
    r = Reader(payload)
    code, text = r.s32(), r.str()
    if not r.done():
        raise DecodeError("trailing bytes in exit frame")
    return code, text


def decode_string(payload):
    r = Reader(payload)
    text = r.str()
    if not r.done():
        raise DecodeError("trailing bytes in string frame")
    return text


# -- the driver -------------------------------------------------------------

class HelperTimeout(AssertionError):
    pass


class FrameDriver:
    def __init__(self, exe, env=None, start=True):
        self.exe = os.path.abspath(exe)
        self.tmpdir, self.kept = helper_folder("vendrel-test-")
        self.zarvodir = os.path.join(self.tmpdir, "zarvo")
        os.mkdir(self.zarvodir, 0o700)
        home, tmp = os.path.join(self.tmpdir, "home"), os.path.join(self.tmpdir, "tmp")
        os.mkdir(home, 0o700)
        os.mkdir(tmp, 0o700)
        self.env = dict(os.environ)
        self.env.update(ZARVODIR=self.zarvodir, HOME=home, TMPDIR=tmp)
        if env:
            self.env.update(env)
        self.proc = None
        self.transcript = Transcript(None)
        self.stderr = None
        self.inbuf = b""
        self.frames = []   # decoded, not yet taken
        self.skipped = []  # frames passed over by expect()
        self.eof = False
        if start:
            self.start()

    def start(self, stdout=subprocess.PIPE):
        if self.kept:
            self.stderr = open(os.path.join(self.tmpdir, "stderr.txt"), "ab")
            if stdout == subprocess.PIPE:
                self.transcript = Transcript(os.path.join(self.tmpdir, "frames.out"))
        self.proc = subprocess.Popen(
            [self.exe], stdin=subprocess.PIPE, stdout=stdout,
            stderr=self.stderr or subprocess.DEVNULL, env=self.env, cwd=self.tmpdir)
        if self.proc.stdout is not None:
            os.set_blocking(self.proc.stdout.fileno(), False)
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout) if self.proc else ():
            if f is not None:
                try:
                    f.close()
                except OSError:
                    pass
        self.transcript.close(self.inbuf)
        if self.stderr is not None:
            self.stderr.close()
            self.stderr = None
        if not self.kept:
            shutil.rmtree(self.tmpdir, ignore_errors=True)

    # sending

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, type_, payload=b""):
        self.send_raw(frame(type_, payload))

    def close_input(self):
        self.proc.stdin.close()

    def signal(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)

    # receiving

    def _fill(self, deadline):
        """Reads what is available, waiting until the deadline for some."""
        if self.eof:
            return False
        fd = self.proc.stdout.fileno()
        with selectors.DefaultSelector() as sel:
            sel.register(fd, selectors.EVENT_READ)
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not sel.select(remaining):
                return False
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return True
        if not chunk:
            self.eof = True
            return False
        frames, self.inbuf = split_frames(self.inbuf + chunk)
        for f in frames:
            self.transcript.add(*f)
        self.frames.extend(frames)
        return True

    def next_frame(self, timeout=DEFAULT_TIMEOUT):
        """The next frame as (type, payload); None at end of output."""
        deadline = time.monotonic() + timeout
        while not self.frames:
            if not self._fill(deadline):
                if self.eof:
                    return None
                if time.monotonic() >= deadline:
                    raise HelperTimeout("no frame within %.1f s" % timeout)
        return self.frames.pop(0)

    def expect(self, type_, timeout=DEFAULT_TIMEOUT, skip=()):
        """The payload of the next frame, which must be of `type_`.

        Frames whose type is in `skip` are passed over (kept in
        self.skipped); any other frame fails."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.next_frame(max(0.0, deadline - time.monotonic()))
            if got is None:
                raise AssertionError("output ended while waiting for frame %d" % type_)
            if got[0] == type_:
                return got[1]
            if got[0] in skip:
                self.skipped.append(got)
                continue
            raise AssertionError("expected frame %d, got %d (%r)" % (type_, got[0], got[1][:64]))

    def read_all(self, timeout=DEFAULT_TIMEOUT):
        """Every remaining frame up to the end of output."""
        deadline = time.monotonic() + timeout
        out = []
        while True:
            got = self.next_frame(max(0.0, deadline - time.monotonic()))
            if got is None:
                if self.inbuf:
                    raise DecodeError("output ended inside a frame")
                return out
            out.append(got)

    def expect_exit(self, timeout=DEFAULT_TIMEOUT, skip=()):
        """Waits for the exit frame and the end of output; (code, text)."""
        code, text = decode_exit(self.expect(EXIT, timeout, skip))
        rest = self.read_all(timeout)
        if rest:
            raise AssertionError("frames after the exit frame: %r" % rest)
        return code, text

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The process's exit status."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HelperTimeout("helper still running after %.1f s" % timeout)
