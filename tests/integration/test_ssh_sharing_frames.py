"""Connection sharing between vendrel-session processes against OpenSSH's
sshd on loopback: two and three sessions over one TCP connection (seen
with `ss -tn`), each downstream with its own shell and exit code, the
upstream kept open while downstreams remain, a SIGKILLed downstream's
remote command ended by the clean-up, simultaneous starts settling on one
upstream, and rendezvous-folder faults (bind-mounted for one helper) logged with
their texts while the session goes on unshared, and a downstream's own
remote forwarding, gone from the server once the downstream is killed, and
a downstream's X11 forwarding reaching Xvfb here.

Usage: test_ssh_sharing_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import pwd
import re
import select
import shutil
import signal
import socket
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
import test_forwarding_frames as forwarding  # noqa: E402
import test_ssh_session_frames as sessions  # noqa: E402

DEADLINE = 60.0
SHARE = {"ConnectionSharing": "1"}


def established_to(port):
    """Client-side TCP connections to the port, by `ss -tn`."""
    out = subprocess.run(["ss", "-tnH", "state", "established", "( dport = :%d )" % port],
                         capture_output=True, text=True, check=True, timeout=DEADLINE).stdout
    return [line for line in out.splitlines() if line.strip()]


def wait_for(pred, what, timeout=DEADLINE):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)  # polling an outside state with a deadline, not a race


def pump_all(group, pred, what):
    """Handles the frames of every session of the group until pred holds:
    an upstream waits for its host-key answer while others wait for it."""
    deadline = time.monotonic() + DEADLINE
    while True:
        for s in group:
            while s.exit is None and s.d.frames:
                s.handle(s.d.frames.pop(0))
        if pred():
            return
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        fds = {s.d.proc.stdout.fileno(): s for s in group if s.exit is None}
        if not fds:
            raise AssertionError("every session ended before " + what)
        ready, _, _ = select.select(list(fds), [], [], max(0.0, deadline - time.monotonic()))
        for f in ready:
            try:
                fds[f].pump(time.monotonic() + 1.0)
            except fd.HelperTimeout:
                pass  # the rest of a frame is still on its way


def setUpModule():
    sessions.HELPER = HELPER
    forwarding.HELPER = HELPER
    if not shutil.which("ss") or not shutil.which("curl"):
        raise unittest.SkipTest("needs ss (iproute2) and curl")
    sessions.setUpModule()


def tearDownModule():
    sessions.tearDownModule()


class Sharing(unittest.TestCase):
    def session(self, settings=None, exe=None):
        all_settings = dict(SHARE)
        all_settings.update(settings or {})
        if exe:
            saved, sessions.HELPER = sessions.HELPER, exe
        try:
            s = sessions.Session(all_settings)
        finally:
            if exe:
                sessions.HELPER = saved
        self.addCleanup(s.close)
        return s

    @staticmethod
    def role(s):
        for line in s.log:
            if line.startswith("Sharing this connection at "):
                return "upstream"
            if line.startswith("Using existing shared connection at "):
                return "downstream"
        return None

    def test_three_sessions_share_one_connection(self):
        up = self.session()
        up.started()
        self.assertEqual(self.role(up), "upstream")
        downs = [self.session(), self.session()]
        for d in downs:
            d.started()
            self.assertEqual(self.role(d), "downstream")
            self.assertIn(b"Reusing a shared connection to this server.\r\n", d.err)
        self.assertEqual(len(established_to(sessions.SSHD.port)), 1)
        up.until(lambda x: "Connection sharing downstream #2: connected" in x.log,
                 what="the upstream's log of its downstreams")

        # Each has its own shell: its own process and its own exit code.
        pids = []
        for s in [up] + downs:
            s.send("echo pid-$$-end\n")
            s.until(lambda x: re.search(rb"pid-(\d+)-end", x.out), what="the shell's pid")
            pids.append(re.search(rb"pid-(\d+)-end", s.out).group(1))
        self.assertEqual(len(set(pids)), 3, pids)

        # The upstream's own shell ends first: the connection stays up for
        # the downstreams.
        up.send("exit 3\n")
        up.until(lambda x: "Session sent command exit status 3" in x.log, what="the exit status")
        downs[0].send("echo still-here\n")
        downs[0].wait_out("still-here\r\n")
        self.assertIsNone(up.exit)
        downs[0].send("exit 4\n")
        self.assertEqual(downs[0].finish(), (4, ""))
        downs[1].send("exit 5\n")
        self.assertEqual(downs[1].finish(), (5, ""))
        self.assertEqual(up.finish(), (3, ""))
        self.assertIn("Connection sharing downstream #1: disconnected", up.log)

    def test_killed_downstream_leaves_nothing_behind(self):
        up = self.session()
        up.started()
        down = self.session({"RemoteCommand": "echo marker-$$-; exec sleep 1000"})
        down.wait_out("-")
        pid = int(down.out.split(b"marker-")[1].split(b"-")[0])
        self.assertTrue(os.path.exists("/proc/%d" % pid))
        down.d.proc.send_signal(signal.SIGKILL)
        down.d.proc.wait(DEADLINE)
        # The upstream closes the downstream's channel; sshd ends its command.
        up.until(lambda x: "Connection sharing downstream #1: disconnected" in x.log,
                 what="the clean-up")
        wait_for(lambda: not os.path.exists("/proc/%d" % pid), "the remote command's end")
        up.send("echo upstream-fine\n")
        up.wait_out("upstream-fine\r\n")
        up.send("exit\n")
        self.assertEqual(up.finish(), (0, ""))

    def test_downstream_remote_forwarding_and_its_end(self):
        h = forwarding.HttpServer("127.0.0.1")
        self.addCleanup(h.stop)
        up = self.session()
        up.started()
        rport = forwarding.free_port()
        # With a pty, so that closing the channel ends the remote command
        # (sshd holds a channel without one until its command exits).
        down = self.session({"RemoteCommand": "sleep 120",
                             "PortForwardings": "R%d=127.0.0.1:%d" % (rport, h.port)})
        down.until(lambda x: any("Remote port forwarding from %d enabled" % rport in l
                                 for l in x.log), what="the forwarding")
        self.assertEqual(self.role(down), "downstream")
        r = forwarding.curl(["http://127.0.0.1:%d/file.txt" % rport])
        self.assertEqual((r.returncode, r.stdout == h.body), (0, True), r.stderr)
        # Killed: the upstream cancels the forwarding, and sshd stops
        # listening on the port.
        down.d.proc.send_signal(signal.SIGKILL)
        down.d.proc.wait(DEADLINE)
        up.until(lambda x: "Connection sharing downstream #1: disconnected" in x.log,
                 what="the clean-up")

        def refused():
            try:
                socket.create_connection(("127.0.0.1", rport), 2).close()
                return False
            except ConnectionRefusedError:
                return True
        wait_for(refused, "the server's listener to go")
        up.send("exit\n")
        self.assertEqual(up.finish(), (0, ""))

    def test_downstream_x11_forwarding(self):
        # The X11 channel the server opens for a downstream's session is
        # handed to that downstream, which connects it to its own display
        # with its own cookie.
        for tool in ("Xvfb", "xauth", "xdpyinfo"):
            if not shutil.which(tool):
                self.skipTest("needs %s" % tool)
        folder = tempfile.mkdtemp(prefix="vendrel-share-x11-")
        os.chmod(folder, 0o755)
        self.addCleanup(shutil.rmtree, folder, True)
        x = forwarding.XvfbDisplay(folder)
        self.addCleanup(x.stop)
        remote_auth = os.path.join(folder, "remote-Xauthority")
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nX11Forwarding yes\n"
                                    "X11UseLocalhost yes\nX11DisplayOffset 10\n"
                                    "XAuthLocation %s\nSetEnv XAUTHORITY=%s\n"
                              % (shutil.which("xauth"), remote_auth))
        self.addCleanup(sshd.cleanup)
        with open(sessions.SSHD.authorized_keys) as f:
            sshd.authorize(f.read().strip())
        port = {"PortNumber": str(sshd.port)}
        up = self.session(port)
        up.started()
        self.assertEqual(self.role(up), "upstream")
        script = ("echo display=$DISPLAY; xdpyinfo >%s/good.txt 2>&1; echo good=$?"
                  % folder)
        down = self.session(dict(port, RemoteCommand=script, NoPTY="1", X11Forward="1",
                                 X11Display=":%d" % x.num, X11AuthFile=x.authfile))
        self.assertEqual(down.finish(), (0, ""))
        self.assertEqual(self.role(down), "downstream")
        self.assertEqual(len(established_to(sshd.port)), 1)
        text = (down.out + down.err).decode(errors="replace")
        self.assertIn("display=localhost:", text)
        self.assertNotIn(x.cookie, text)
        with open(os.path.join(folder, "good.txt")) as f:
            good = f.read()
        self.assertIn("good=0", text, good)
        self.assertIn("640x480", good)
        self.assertIn("Opened X11 forward channel", down.log)
        up.send("exit\n")
        self.assertEqual(up.finish(), (0, ""))

    def test_simultaneous_starts_settle_on_one_upstream(self):
        procs = [self.session({"RemoteCommand": "read line; exit 7", "NoPTY": "1"})
                 for _ in range(3)]
        pump_all(procs, lambda: all("Started a shell/command" in s.log for s in procs),
                 "every session's command")
        roles = sorted(self.role(s) for s in procs)
        self.assertEqual(roles, ["downstream", "downstream", "upstream"])
        self.assertEqual(len(established_to(sessions.SSHD.port)), 1)
        for s in procs:
            s.send("go\n")
        pump_all(procs, lambda: all(s.exit is not None for s in procs), "every exit frame")
        self.assertEqual([s.exit for s in procs], [(7, "")] * 3)

    def test_rendezvous_folder_faults_leave_the_session_unshared(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("a private mount needs root and unshare")
        user = pwd.getpwuid(os.getuid()).pw_name
        cases = [(0o755, None, "directory has overgenerous permissions 755 (expected 700)"),
                 (0o700, 4242, "directory owned by uid 4242, not by us")]
        real = "/tmp/zarvo-connshare." + user
        # The mount point; made as the helper itself would make it.
        try:
            os.mkdir(real, 0o700)
        except FileExistsError:
            pass
        for mode, owner, text in cases:
            with self.subTest(text=text):
                # A faulty folder seen in place of the real one by this
                # helper alone, through a bind mount in its own namespace.
                bad = tempfile.mkdtemp(prefix="vendrel-bad-share-")
                self.addCleanup(shutil.rmtree, bad, True)
                os.chmod(bad, mode)
                if owner is not None:
                    os.chown(bad, owner, owner)
                wrapper = bad + ".sh"
                with open(wrapper, "w") as f:
                    f.write("#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$1\" \"$2\" && "
                            "exec \"$3\"' sh '%s' '%s' '%s'\n" % (bad, real, os.path.abspath(HELPER)))
                os.chmod(wrapper, 0o755)
                self.addCleanup(os.unlink, wrapper)
                s = self.session({"RemoteCommand": "exit 9", "NoPTY": "1"}, exe=wrapper)
                self.assertEqual(s.finish(), (9, ""))
                self.assertIn("Could not set up connection sharing: /tmp/zarvo-connshare.%s: %s"
                              % (user, text), s.log)
                self.assertIsNone(self.role(s))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
