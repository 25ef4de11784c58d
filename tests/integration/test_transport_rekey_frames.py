"""Repeat key exchanges in live sessions against OpenSSH's sshd on loopback:
by data volume during bulk transfers each way (checked by SHA-256), by the
user's special, by a cipher change in the settings, by the rekey timer, by
the server (sshd's RekeyLimit), with a server believed to have the rekey
bug, and the "Cache new host key type" flow against an sshd with two host
keys. Each exchange is confirmed in sshd's debug log as well as in ours.

Usage: test_transport_rekey_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import hashlib
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import test_ssh_session_frames as live  # noqa: E402

DEADLINE = 60.0
SPECIAL_REKEY, SPECIAL_XCERT = 15, 16
FOLDER = None
KEY_LINE = None
PAYLOAD = None  # 6 MiB of random data in a file sshd's user can read


def setUpModule():
    global FOLDER, KEY_LINE, PAYLOAD
    FOLDER = tempfile.mkdtemp(prefix="vendrel-rekey-")
    os.chmod(FOLDER, 0o755)
    live.KEYFILE, KEY_LINE = live.native_key(FOLDER)
    PAYLOAD = os.path.join(FOLDER, "payload")
    with open(PAYLOAD, "wb") as f:
        f.write(os.urandom(6 << 20))
    os.chmod(PAYLOAD, 0o644)


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class LiveRekeys(unittest.TestCase):
    def sshd(self, extra="", host_keys=None):
        d = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n" + extra,
                           host_keys=host_keys)
        self.addCleanup(d.cleanup)
        d.authorize(KEY_LINE)
        live.SSHD = d
        return d

    def session(self, settings, env=None):
        s = live.Session(settings, env=env)
        self.addCleanup(s.close)
        return s

    def kexes_done(self, sshd, n, s):
        """Waits (bounded) until sshd's log shows n completed key exchanges,
        handling our frames meanwhile."""
        deadline = time.monotonic() + DEADLINE
        while sshd.log_text().count("SSH2_MSG_NEWKEYS received") < n:
            if time.monotonic() > deadline:
                raise AssertionError("sshd saw %d exchanges, wanted %d; our log %r"
                                     % (sshd.log_text().count("SSH2_MSG_NEWKEYS received"), n,
                                        s.log))
            try:
                s.pump(min(deadline, time.monotonic() + 0.2))
            except fd.HelperTimeout:
                pass  # no frame yet; sshd's log is read by its own thread

    def rekeys(self, s, reason):
        return sum(1 for line in s.log if line == "Initiating key re-exchange (%s)" % reason)

    def settle(self, sshd, before, s):
        """Waits until sshd has completed every exchange this session began
        after `before` completed ones were counted, and returns the count."""
        started = sum(1 for line in s.log if line.startswith("Initiating key re-exchange ("))
        self.kexes_done(sshd, before + started, s)
        return sshd.log_text().count("SSH2_MSG_NEWKEYS received")

    def test_data_special_cipher_change_and_timer(self):
        sshd = self.sshd()
        # A download: 6 MiB through a 1 MiB data limit.
        s = self.session({"NoPTY": "1", "RemoteCommand": "cat " + PAYLOAD, "RekeyBytes": "1M"})
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(hashlib.sha256(s.out).hexdigest(), digest(PAYLOAD))
        self.assertGreaterEqual(self.rekeys(s, "too much data received"), 4, s.log)

        # An upload through the same limit, checked by the far side's sha256sum;
        # then cat echoes what follows.
        s = self.session({"NoPTY": "1", "RemoteCommand": "head -c %d | sha256sum; cat"
                          % os.path.getsize(PAYLOAD), "RekeyBytes": "1M", "RekeyTime": "1"})
        s.started()
        before = sshd.log_text().count("SSH2_MSG_NEWKEYS received")
        with open(PAYLOAD, "rb") as f:
            while True:
                block = f.read(32768)
                if not block:
                    break
                s.send(block)
                try:
                    s.drain()
                except fd.HelperTimeout:  # nothing there yet
                    pass
        s.wait_out(digest(PAYLOAD))
        # Packets already queued when the limit runs out still go, up to the
        # server's window (2 MiB), before the exchange holds the rest back; so
        # under load a limit can stretch to 3 MiB, and 6 MiB give at least two.
        self.assertGreaterEqual(self.rekeys(s, "too much data sent"), 2, s.log)
        # Each step below starts once every exchange begun so far has ended,
        # so that one still running is never counted as the step's own.
        n = self.settle(sshd, before, s)

        # The special menu's "Repeat key exchange".
        self.assertIn(("Repeat key exchange", SPECIAL_REKEY, 0), s.specials)
        s.special(SPECIAL_REKEY)
        s.until(lambda x: self.rekeys(x, "at user request") == 1, what="the user's rekey")
        self.kexes_done(sshd, n + 1, s)
        n = self.settle(sshd, before, s)

        # A cipher change by reconfiguration (the frame carries the whole
        # settings): ChaCha20-Poly1305 first.
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map(
            dict(s.settings, Cipher="chacha20,aes,aesgcm,3des,WARN,des,blowfish,arcfour")))
        s.until(lambda x: self.rekeys(x, "cipher settings changed") == 1,
                what="the reconfiguration rekey")
        self.kexes_done(sshd, n + 1, s)
        self.assertIn("kex: client->server cipher: chacha20-poly1305@openssh.com",
                      sshd.log_text())
        n = self.settle(sshd, before, s)

        # The rekey timer (one minute): waited for as an event, never slept on.
        s.until(lambda x: self.rekeys(x, "timeout") == 1, timeout=180, what="the timed rekey")
        self.kexes_done(sshd, n + 1, s)

        # The session still carries data both ways.
        s.send("still-here\n")
        s.wait_out("still-here")
        s.special(1)  # EOF: cat ends
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(s.fatals, [])

    def test_server_initiated(self):
        sshd = self.sshd("RekeyLimit 1M\n")
        s = self.session({"NoPTY": "1", "RemoteCommand": "cat " + PAYLOAD})
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(hashlib.sha256(s.out).hexdigest(), digest(PAYLOAD))
        self.assertGreaterEqual(s.log.count("Remote side initiated key re-exchange"), 4, s.log)
        self.assertEqual(self.rekeys(s, "too much data received"), 0)
        # sshd's log is read by a thread of its own: wait for it to catch up.
        with sshd.lock:
            sshd.lock.wait_for(lambda: sshd.log.count(b"SSH2_MSG_NEWKEYS received") >= 5,
                               DEADLINE)
        self.assertGreaterEqual(sshd.log_text().count("SSH2_MSG_NEWKEYS received"), 5)

    def test_rekey_bug_holds_back_every_rekey(self):
        sshd = self.sshd()
        s = self.session({"NoPTY": "1", "RemoteCommand": "cat " + PAYLOAD, "RekeyBytes": "1M",
                          "BugRekey2": "2"})
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(hashlib.sha256(s.out).hexdigest(), digest(PAYLOAD))
        self.assertIn("Remote bug prevents key re-exchange (too much data received)", s.log)
        self.assertFalse(any(l.startswith("Initiating key re-exchange") for l in s.log), s.log)
        self.assertNotIn("Repeat key exchange", [name for name, _, _ in s.specials])
        self.assertEqual(sshd.log_text().count("SSH2_MSG_NEWKEYS received"), 1)

    def test_cache_new_host_key_type(self):
        keys = sshd_peer.host_keys(FOLDER, ("ed25519", "ecdsa-256"))
        sshd = self.sshd(host_keys=[keys["ed25519"], keys["ecdsa-256"]])
        zarvo = os.path.join(FOLDER, "zarvo")
        os.makedirs(zarvo, 0o700, exist_ok=True)
        env = {"ZARVODIR": zarvo}
        s = self.session({"NoPTY": "1", "RemoteCommand": "cat"}, env)
        s.hostkey_answer = 2
        s.started()
        self.assertEqual(s.hostkeys, 1)
        # sshd's log is read by a thread of its own: wait for the line.
        self.assertTrue(sshd.wait_for_log("kex: host key algorithm: ssh-ed25519"),
                        sshd.log_text()[-3000:])
        entry = [e for e in s.specials if e[1] == SPECIAL_XCERT]
        self.assertEqual([e[0] for e in entry], ["ecdsa-sha2-nistp256"], s.specials)

        # The exchange offers only the new type and stores its key silently.
        n = sshd.log_text().count("SSH2_MSG_NEWKEYS received")
        s.special(SPECIAL_XCERT, entry[0][2])
        s.until(lambda x: self.rekeys(x, "cross-certifying new host key") == 1,
                what="the cross-certifying rekey")
        self.kexes_done(sshd, n + 1, s)
        slog = sshd.log_text()
        self.assertIn("kex: host key algorithm: ecdsa-sha2-nistp256", slog)
        self.assertIn("peer client KEXINIT proposal", slog)
        offered = slog.split("peer client KEXINIT proposal")[-1].split(
            "host key algorithms: ")[1].split("\n")[0]
        self.assertEqual(offered.strip(), "ecdsa-sha2-nistp256")
        s.until(lambda x: not any(e[1] == SPECIAL_XCERT for e in x.specials),
                what="the menu without the stored type")
        fp = sshd_peer.fingerprint(keys["ecdsa-256"] + ".pub")
        self.assertTrue(any(fp in l for l in s.log), s.log)

        # The next exchange checks the stored key again: still no question.
        n = sshd.log_text().count("SSH2_MSG_NEWKEYS received")
        s.special(SPECIAL_REKEY)
        s.until(lambda x: self.rekeys(x, "at user request") == 1, what="the user's rekey")
        self.kexes_done(sshd, n + 1, s)
        s.special(1)
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(s.hostkeys, 1)

        # A new connection that prefers ECDSA meets the stored key: no question.
        s = self.session({"NoPTY": "1", "RemoteCommand": "true",
                          "HostKey": "ecdsa,ed25519,rsa,dsa,WARN"}, env)
        self.assertEqual(s.finish(), (0, ""))
        self.assertEqual(s.hostkeys, 0, s.log)
        self.assertIn("kex: host key algorithm: ecdsa-sha2-nistp256",
                      sshd.log_text().split("peer client KEXINIT proposal")[-1])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_transport_rekey_frames.py PATH_TO_VENDREL_SESSION [args]")
    live.HELPER = sys.argv.pop(1)
    unittest.main()
