"""The server monitor's sampling loop over SSH: vendrel-session logged in to
OpenSSH's sshd on loopback runs the command the application builds as its
RemoteCommand, without a pseudo-terminal, and the output frames, split into
trimmed lines, go through the application's own sample parser and figures.
Both the command and the parsing come from the monitor code through a small
test tool (vendrel-monitor-probe), so the bytes are the application's.

Usage: test_monitor_frames.py PATH_TO_VENDREL_SESSION PATH_TO_MONITOR_PROBE [unittest args]
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402

HELPER = None
PROBE = None
DEADLINE = 60.0
NO_TRANSPORT = "SSH-2 key exchange is not available in this build"
USER = os.environ.get("USER", "root")


def probe(*args, stdin=None):
    return subprocess.run([PROBE, *args], input=stdin, capture_output=True, check=True,
                          timeout=DEADLINE).stdout


class MonitorOverSsh(unittest.TestCase):
    def setUp(self):
        self.sshd = sshd_peer.Sshd(extra="PrintMotd no\nPrintLastLog no\n")
        self.addCleanup(self.sshd.cleanup)
        folder = tempfile.mkdtemp(prefix="vendrel-monitor-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.keyfile, line = sshd_peer.native_key(folder)
        self.sshd.authorize(line)

    def run_monitor(self, command, samples):
        """Runs the loop until `samples` samples came back; returns the
        trimmed non-empty lines of its standard output."""
        settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "TryAgent": "0",
                    "PortNumber": str(self.sshd.port), "UserName": USER,
                    "PublicKeyFile": self.keyfile, "RemoteCommand": command, "NoPTY": "1",
                    "X11Forward": "0", "AgentFwd": "0", "PortForwardings": "", "LogType": "0"}
        d = fd.FrameDriver(HELPER)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        d.send(fd.OPEN, fd.settings_map(settings))
        out, log = b"", []
        deadline = time.monotonic() + DEADLINE
        while out.count(b"eot=1\n") < samples:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(f, "helper ended; log %r out %r" % (log, out[-300:]))
            t, p = f
            if t == fd.OUTPUT and p[0] == 0:
                out += p[1:]
            elif t == fd.EVENTLOG:
                log.append(fd.decode_string(p))
            elif t == fd.HOSTKEY:
                d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
            elif t == fd.FATAL:
                message = fd.decode_string(p)
                if NO_TRANSPORT in message:
                    raise unittest.SkipTest("this build has no SSH-2 transport yet")
                self.fail("fatal %r; log %r" % (message, log))
            elif t == fd.EXIT:
                self.fail("session ended %r; log %r out %r" % (fd.decode_exit(p), log, out))
        self.assertFalse(any("Allocated pty" in l for l in log), log)
        d.send(fd.CLOSE)
        # As the monitor service does: lines at line feeds, trimmed, the
        # empty ones dropped (the unfinished last piece waits for more).
        lines = [l.decode("utf-8").strip() for l in out.split(b"\n")[:-1]]
        return [l for l in lines if l]

    def test_samples_and_figures_over_ssh(self):
        command = probe("command", "2", "/")
        self.assertTrue(command.startswith(b"I=2; S=2; M='/'; while :; do { awk "), command)
        lines = self.run_monitor(command.decode("utf-8"), 2)
        results = [json.loads(l) for l in
                   probe("fold", stdin=("\n".join(lines) + "\n").encode()).splitlines()]
        self.assertGreaterEqual(len(results), 2, lines)

        # The server is this machine: its memory total is ours.
        with open("/proc/meminfo") as f:
            mem_total = re.search(r"(?m)^MemTotal:\s+(\d+)", f.read()).group(1)
        fields = dict(kv.split("=", 1) for l in lines for kv in l.split(" ") if "=" in kv)
        self.assertEqual(fields["mem_total"], mem_total)
        for key in ("cpu_u", "cpu_n", "cpu_s", "cpu_i", "cpu_w", "cpu_q", "cpu_t", "cpu_x",
                    "mem_avail", "load1", "load5", "load15", "disk_pct"):
            self.assertIn(key, fields)

        for r in results:
            self.assertIsNotNone(r["sample"]["cpuTotal"], r)
            self.assertFalse(r["sample"]["cpuUnsupported"], r)
        last = results[-1]
        self.assertTrue(last["sawCPU"])
        metrics = last["metrics"]
        for key in ("cpuPercent", "memoryPercent", "diskPercent"):
            self.assertIsNotNone(metrics[key], last)
            self.assertGreaterEqual(metrics[key], 0.0)
            self.assertLessEqual(metrics[key], 100.0)
        self.assertIsNotNone(metrics["loadAverage"], last)
        self.assertGreaterEqual(metrics["loadAverage"]["one"], 0.0)

    def test_hostile_disk_path_creates_nothing_on_the_server(self):
        # The login shell runs in the user's home; a file named x there
        # would mean the path escaped its quotes.
        home = os.path.expanduser("~" + USER)
        marker = "vendrel-monitor-%d" % os.getpid()
        target = os.path.join(home, marker)
        self.assertFalse(os.path.exists(target))
        self.addCleanup(lambda: os.path.exists(target) and os.remove(target))
        hostile = "/'; touch %s; '$(touch %s)`touch %s`" % (marker, marker, marker)
        lines = self.run_monitor(probe("command", "2", hostile).decode("utf-8"), 1)
        self.assertIn("eot=1", lines)
        self.assertFalse(os.path.exists(target), "the disk path ran as a command")
        # df got the path as one argument and found nothing there.
        self.assertNotIn("disk_pct", " ".join(lines))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_monitor_frames.py PATH_TO_VENDREL_SESSION PATH_TO_MONITOR_PROBE [args]")
    HELPER = sys.argv.pop(1)
    PROBE = sys.argv.pop(1)
    unittest.main()
