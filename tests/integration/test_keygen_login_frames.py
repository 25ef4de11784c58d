"""Keys made by vendrel-keygen log in to OpenSSH's sshd on loopback:
every kind sshd takes, its native file given to vendrel-session, and the
OpenSSH private-key form converted at session start; sshd's log names the
key it accepted by the fingerprint ssh-keygen computes.

    test_keygen_login_frames.py <vendrel-keygen> <vendrel-session> <build type>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import keygendriver as kd  # noqa: E402
import sshd_peer  # noqa: E402
import test_ssh_session_frames as ss  # noqa: E402

KEYGEN = None
FULL = True
FOLDER = None


def setUpModule():
    global FOLDER
    FOLDER = tempfile.mkdtemp(prefix="vendrel-keygen-login-")
    ss.SSHD = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                             "PubkeyAcceptedAlgorithms +ssh-rsa\n")


def tearDownModule():
    if ss.SSHD:
        ss.SSHD.cleanup()
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


def write(name, data):
    path = os.path.join(FOLDER, name)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


class KeygenKeysLogIn(unittest.TestCase):
    def test_every_kind_logs_in(self):
        rows = [("ed25519", 0), ("ecdsa", 256), ("ecdsa", 384), ("ecdsa", 521), ("rsa", 2048)]
        if FULL:
            rows += [("rsa", 3072), ("rsa", 4096)]
        for alg, bits in rows:
            name = "%s-%d" % (alg, bits)
            r = kd.job(KEYGEN, kd.generate_request(alg, bits, "login " + name, "", 3))
            ok, out = r.result()
            self.assertEqual(ok, 1, out)
            ss.SSHD.authorize(out["public"].decode())
            pub = write(name + ".pub", out["public"])
            fingerprint = sshd_peer.fingerprint(pub)
            for form in ("native", "openssh"):
                with self.subTest(key=name, form=form):
                    path = write("%s.%s" % (name, form), out[form])
                    before = len(ss.SSHD.log_text())
                    s = ss.Session({"NoPTY": "1", "RemoteCommand": "echo logged-in",
                                    "PublicKeyFile": path})
                    self.addCleanup(s.close)
                    self.assertEqual(s.finish(), (0, ""), s.log)
                    self.assertIn(b"logged-in", s.out)
                    self.assertIn("Access granted", s.log)
                    accepted = ss.SSHD.wait_for_log("Accepted publickey", since=before)
                    self.assertTrue(accepted, ss.SSHD.log_text()[before:])
                    self.assertIn(fingerprint, "\n".join(accepted))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: test_keygen_login_frames.py VENDREL_KEYGEN VENDREL_SESSION BUILD_TYPE")
    KEYGEN = sys.argv.pop(1)
    ss.HELPER = sys.argv.pop(1)
    FULL = sys.argv.pop(1) != "Debug"
    unittest.main()
