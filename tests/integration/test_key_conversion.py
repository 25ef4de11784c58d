#!/usr/bin/env python3
"""Key conversion at session start, against keys made by OpenSSH's
ssh-keygen: one prompt frame per attempt, "Wrong passphrase" and a new prompt
after a wrong answer, the event-log line, a private native file that an
independent reader (zvk_checker.py) opens with the same passphrase and whose
public half equals `ssh-keygen -y`, and that file deleted at exit on every
exit path. A raw session to a loopback echo server carries the session."""

import base64
import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import test_secrets  # noqa: E402
from sessionpeers import Socat  # noqa: E402

CHECKER = os.path.join(HERE, "..", "..", "helper", "keys", "tests", "zvk_checker.py")
HELPER = None
CONVERTED = "Converted key file for this session"

# (name, ssh-keygen arguments, passphrase, comment the native file keeps:
# PEM files have none, so the default one is given)
KEYS = [
    ("ed25519-new-encrypted", ["-t", "ed25519"], test_secrets.get("convert-key"),
     "ed25519-new-encrypted@test"),
    ("rsa-pem-encrypted", ["-t", "rsa", "-b", "1024", "-m", "PEM"],
     test_secrets.get("convert-key"), "imported-openssh-key"),
    ("ecdsa-new-plain", ["-t", "ecdsa", "-b", "256"], "", "ecdsa-new-plain@test"),
]


def decode_prompt(payload):
    r = fd.Reader(payload)
    pid = r.u32()
    r.str(), r.str(), r.bool(), r.bool()
    texts = []
    for _ in range(r.u32()):
        texts.append(r.str())
        r.bool()
    return pid, texts


def prompt_reply(pid, answer):
    return fd.u32(pid) + fd.boolean(True) + fd.string(answer.encode())


@unittest.skipUnless(shutil.which("ssh-keygen") and shutil.which("socat"),
                     "needs ssh-keygen and socat")
class KeyConversion(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vendrel-keyconv-")
        self.echo = Socat("127.0.0.1", "EXEC:cat")

    def tearDown(self):
        self.echo.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_key(self, name, args, passphrase):
        path = os.path.join(self.tmp, name)
        subprocess.run(["ssh-keygen", "-q", "-a", "2", "-N", passphrase, "-C", name + "@test",
                        "-f", path] + args, check=True)
        # ssh-keygen -y needs the passphrase for an encrypted key.
        line = subprocess.run(["ssh-keygen", "-y", "-P", passphrase, "-f", path],
                              capture_output=True, check=True, text=True).stdout
        return path, base64.b64decode(line.split()[1])

    def open_session(self, d, keyfile):
        d.expect(fd.HELLO)
        d.send(fd.OPEN, fd.settings_map(fd.logged({
            "Protocol": "raw", "HostName": "127.0.0.1", "PortNumber": str(self.echo.port),
            "PublicKeyFile": keyfile}, "2")))

    def converted_files(self, d):
        return glob.glob(os.path.join(d.zarvodir, "converted-keys", "*"))

    def convert(self, d, name, args, passphrase, comment):
        keyfile, blob = self.make_key(name, args, passphrase)
        self.open_session(d, keyfile)
        if passphrase:
            pid, texts = decode_prompt(d.expect(fd.PROMPT, skip=(fd.EVENTLOG,)))
            self.assertEqual(len(texts), 1)
            d.send(fd.PROMPT_REPLY, prompt_reply(pid, test_secrets.get("convert-key-wrong")))
            self.assertEqual(fd.decode_string(d.expect(fd.NONFATAL, skip=(fd.EVENTLOG,))),
                             "Wrong passphrase")
            pid2, texts2 = decode_prompt(d.expect(fd.PROMPT, skip=(fd.EVENTLOG,)))
            self.assertEqual(texts2, texts)
            d.send(fd.PROMPT_REPLY, prompt_reply(pid2, passphrase))
        while True:
            line = fd.decode_string(d.expect(fd.EVENTLOG))
            if line == CONVERTED:
                break
        files = self.converted_files(d)
        self.assertEqual(len(files), 1)
        self.assertEqual(stat.S_IMODE(os.stat(files[0]).st_mode), 0o600)
        out = subprocess.run(["/usr/bin/python3", CHECKER, "check", files[0],
                              passphrase if passphrase else "-"],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        lines = out.stdout.split()
        self.assertEqual(lines[0], "ok")
        self.assertEqual(bytes.fromhex(lines[3]), blob)
        self.assertEqual(bytes.fromhex(lines[2]).decode(), comment)
        # No second prompt: the session goes on to connect.
        for t, _ in d.skipped:
            self.assertNotEqual(t, fd.FATAL)
        return files[0]

    def test_each_key_kind_with_each_exit_path(self):
        endings = {
            "close": lambda d: d.send(fd.CLOSE),
            "eof": lambda d: d.close_input(),
            "sigterm": lambda d: d.signal(signal.SIGTERM),
        }
        for (name, args, passphrase, comment), (ending, end) in zip(
                KEYS * 2, list(endings.items()) * 2):
            with self.subTest(key=name, ending=ending):
                with fd.FrameDriver(HELPER) as d:
                    path = self.convert(d, name, args, passphrase, comment)
                    end(d)
                    d.expect_exit(skip=(fd.EVENTLOG, fd.OUTPUT, fd.ECHOEDIT, fd.SPECIALS))
                    self.assertEqual(d.wait(), 0)
                    self.assertFalse(os.path.exists(path), "converted key left behind")
                shutil.rmtree(os.path.join(self.tmp), ignore_errors=True)
                os.mkdir(self.tmp)

    def test_unreadable_foreign_key_ends_with_its_own_error(self):
        passphrase = test_secrets.get("convert-key")
        keyfile, _ = self.make_key("broken", ["-t", "ed25519"], passphrase)
        with open(keyfile, "r+b") as f:  # keep the armour, spoil the body
            data = f.read()
            f.seek(0)
            f.write(data[:60] + b"A" * 40 + data[100:])
        with fd.FrameDriver(HELPER) as d:
            self.open_session(d, keyfile)
            frames = []
            while True:
                t, p = d.next_frame()
                frames.append((t, p))
                if t == fd.PROMPT:  # answer any question once, correctly
                    pid, _ = decode_prompt(p)
                    d.send(fd.PROMPT_REPLY, prompt_reply(pid, passphrase))
                if t == fd.EXIT:
                    break
            fatal = [fd.decode_string(p) for t, p in frames if t == fd.FATAL]
            prompts = [p for t, p in frames if t == fd.PROMPT]
            self.assertLessEqual(len(prompts), 1, "asked again for a file that cannot load")
            self.assertEqual(len(fatal), 1)
            self.assertTrue(fatal[0].startswith('Unable to load key file "'), fatal[0])
            self.assertEqual(fd.decode_exit(frames[-1][1]), (-1, fatal[0]))

if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
