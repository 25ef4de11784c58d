"""Peers on loopback for the session-helper integration tests: free ports,
socat listeners, one-shot Python servers, and frame collection helpers.
Standard library only; everything bounded by deadlines.
"""

import os
import socket
import subprocess
import threading
import time
import unittest

import framedriver as fd

DEADLINE = 20.0


def free_port(family):
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        return s.getsockname()[1]


class PortTaken(Exception):
    """A server could not bind its port: another test took it first."""


def _listening_inodes(port, v6=False):
    """Socket inodes listening on loopback port `port` (TCP; ::1 or
    127.0.0.1)."""
    inodes = set()
    table, addr = (("/proc/net/tcp6", "00000000000000000000000001000000") if v6
                   else ("/proc/net/tcp", "0100007F"))
    with open(table) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == "%s:%04X" % (addr, port) and fields[3] == "0A":
                inodes.add(fields[9])
    return inodes


def _tree(pid):
    """pid and its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, grew = {pid}, True
    while grew:
        more = {p for p, pp in parents.items() if pp in tree} - tree
        grew = bool(more)
        tree |= more
    return tree


def owns_listener(pid, port, v6=False):
    """Whether the socket listening on the loopback port belongs to pid or
    one of its children: a port picked free may be taken by another test
    before the server binds it, and a connect would then reach that one."""
    inodes = _listening_inodes(port, v6)
    if not inodes:
        return False
    return any(_socket_inodes(p) & inodes for p in _tree(pid))


def _socket_inodes(pid):
    inodes = set()
    try:
        for fd_name in os.listdir("/proc/%d/fd" % pid):
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd_name))
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
    except OSError:
        pass
    return inodes


def listening_port(pid, v6=False):
    """The loopback TCP port process `pid` listens on, or None."""
    inodes = _socket_inodes(pid)
    table = "/proc/net/tcp6" if v6 else "/proc/net/tcp"
    with open(table) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                return int(fields[1].rsplit(":", 1)[1], 16)
    return None


class Socat:
    """socat listening on a loopback address, one child per connection.
    socat binds port 0 itself; the port it got is read from its socket."""

    def __init__(self, bind, action, wrap=None):
        """`wrap`, when given, turns socat's argument list into the command
        to run (for instance inside a private mount namespace)."""
        self.v6 = ":" in bind
        listen = "%s:0,bind=%s,fork" % ("TCP6-LISTEN" if self.v6 else "TCP4-LISTEN",
                                       "[::1]" if self.v6 else bind)
        argv = ["socat", listen, action]
        self.proc = subprocess.Popen(wrap(argv) if wrap else argv,
                                     stderr=subprocess.DEVNULL)
        self.port = self._listening()
        if self.port is None:
            self.stop()
            raise unittest.SkipTest("socat did not come up")

    def _listening(self):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return None
            # socat may run under a wrapper: its listener is in the tree.
            for pid in _tree(self.proc.pid):
                port = listening_port(pid, self.v6)
                if port is not None:
                    return port
            # socat has no readiness signal; look again until the deadline.
            threading.Event().wait(0.01)
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(DEADLINE)


class OneShotServer(threading.Thread):
    """Accepts one connection on 127.0.0.1 and runs `handler` on it."""

    def __init__(self, handler):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.handler = handler
        self.result = None
        self.start()

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(DEADLINE)
            self.result = self.handler(conn)
        self.sock.close()


def frames_until(d, want, timeout=DEADLINE, log=None):
    """Collects frames until `want(type, payload)` holds; returns them.
    Event-log lines are also appended to `log` when given."""
    deadline = time.monotonic() + timeout
    got = []
    while True:
        f = d.next_frame(max(0.0, deadline - time.monotonic()))
        if f is None:
            raise AssertionError("output ended; frames so far: %r" % got)
        if log is not None and f[0] == fd.EVENTLOG:
            log.append(fd.decode_string(f[1]))
        got.append(f)
        if want(*f):
            return got


def output_of(frames):
    """The session output in the frames (the first byte of each names the
    stream: 0 standard output, 1 standard error)."""
    return b"".join(p[1:] for t, p in frames if t == fd.OUTPUT)
