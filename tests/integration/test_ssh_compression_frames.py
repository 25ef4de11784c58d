"""SSH-2 compression in real sessions: the delayed "zlib@openssh.com"
against OpenSSH's sshd with `Compression yes`, the immediate "zlib" against
python3-asyncssh. Interactive lines and bulk data go both ways, compressible
text and random bytes, checked by SHA-256 on the far side.

Usage: test_ssh_compression_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import test_ssh_session_frames as ss  # noqa: E402

SIZE = 3 << 20
FOLDER = None
KEY_LINE = None
ASYNCSSH = None
ASYNCSSH_PORT = None


def payloads():
    """Text (compresses well) and random bytes (does not), each SIZE long."""
    text = b"".join(b"line %d: the quick brown fox jumps over the lazy dog\n" % i
                    for i in range(SIZE // 40))[:SIZE]
    return {"text": text, "random": random.Random(7).randbytes(SIZE)}


def setUpModule():
    global FOLDER, KEY_LINE
    FOLDER = tempfile.mkdtemp(prefix="vendrel-comp-")
    ss.KEYFILE, KEY_LINE = ss.native_key(FOLDER)
    ss.SSHD = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nCompression yes\n")
    ss.SSHD.authorize(KEY_LINE)


def tearDownModule():
    if ss.SSHD:
        ss.SSHD.cleanup()
    if ASYNCSSH and ASYNCSSH.poll() is None:
        ASYNCSSH.terminate()
        ASYNCSSH.wait(ss.DEADLINE)
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


def asyncssh_port():
    """python3-asyncssh offering only immediate "zlib", started once."""
    global ASYNCSSH, ASYNCSSH_PORT
    if ASYNCSSH_PORT is None:
        try:
            import asyncssh  # noqa: F401
        except ImportError:
            raise unittest.SkipTest("needs python3-asyncssh")
        keys = os.path.join(FOLDER, "asyncssh_authorized_keys")
        with open(keys, "w") as f:
            f.write(KEY_LINE + "\n")
        ASYNCSSH = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "..", "support", "asyncssh_shell_peer.py"),
             FOLDER, keys, "zlib"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = ASYNCSSH.stdout.readline()
        if not line.startswith("PORT "):
            raise unittest.SkipTest("asyncssh server did not start")
        ASYNCSSH_PORT = int(line.split()[1])
    return ASYNCSSH_PORT


class Compression(unittest.TestCase):
    # (peer, compression name, delayed, command that sums input,
    #  command printing a file, interactive echo command, its echo prefix)
    def peers(self):
        up = os.path.join(FOLDER, "uploaded")
        yield ("sshd", {}, "zlib@openssh.com", True,
               "cat > %s; sha256sum < %s; wc -c < %s" % (up, up, up),
               "cat %s", "cat", b"")
        yield ("asyncssh", {"PortNumber": str(asyncssh_port())}, "zlib", False, "sum",
               None, "echo", b"echo:")

    def session(self, settings, command):
        s = ss.Session(dict(settings, Compression="1", NoPTY="1", RemoteCommand=command))
        self.addCleanup(s.close)
        return s

    def assert_compressed(self, s, name, delayed):
        for way in ("compression", "decompression"):
            if delayed:
                self.assertIn("Will enable zlib (RFC1950) %s after user authentication" % way,
                              s.log)
                self.assertIn("Initialised delayed zlib (RFC1950) %s" % way, s.log)
            else:
                self.assertIn("Initialised zlib (RFC1950) %s" % way, s.log)

    def test_interactive_and_bulk_both_ways(self):
        data = payloads()
        for peer, settings, name, delayed, summer, printer, echo, prefix in self.peers():
            with self.subTest(peer=peer, what="interactive"):
                s = self.session(settings, echo)
                s.started()
                for i in range(20):
                    s.send("typed line %d\n" % i)
                    s.wait_out("%styped line %d\n" % (prefix.decode(), i))
                s.special(1)
                self.assertEqual(s.finish(), (0, ""))
                self.assert_compressed(s, name, delayed)
            for kind, blob in data.items():
                digest = hashlib.sha256(blob).hexdigest()
                with self.subTest(peer=peer, what="upload", kind=kind):
                    s = self.session(settings, summer)
                    s.started()
                    for pos in range(0, len(blob), 32768):
                        s.send(blob[pos:pos + 32768])
                        s.drain()
                    s.special(1)
                    self.assertEqual(s.finish(), (0, ""))
                    words = s.out.split()
                    self.assertIn(digest.encode(), words)
                    self.assertIn(str(len(blob)).encode(), words)
                if not printer and kind != "text":
                    continue  # asyncssh's server sends one fixed pattern
                with self.subTest(peer=peer, what="download", kind=kind):
                    if printer:
                        path = os.path.join(FOLDER, kind)
                        with open(path, "wb") as f:
                            f.write(blob)
                        s = self.session(settings, printer % path)
                        expected = digest
                    else:
                        import asyncssh_shell_peer as peer_script
                        s = self.session(settings, "gen %d" % SIZE)
                        expected = hashlib.sha256(peer_script.pattern(SIZE)).hexdigest()
                    self.assertEqual(s.finish(), (0, ""))
                    self.assertEqual(hashlib.sha256(s.out).hexdigest(), expected)
                    self.assert_compressed(s, name, delayed)

    def test_decompressed_packet_size_is_capped(self):
        # One packet inflating to exactly 256 KiB (message type, channel
        # and length take 9 bytes) is taken; one byte more ends the session
        # with the compression error instead of growing the buffer.
        port = {"PortNumber": str(asyncssh_port())}
        limit = 256 * 1024
        s = self.session(port, "bomb %d" % (limit - 9))  # type, channel, length
        s.until(lambda x: len(x.out) >= limit - 9 or x.fatals, what="the large packet")
        self.assertEqual((len(s.out), s.fatals), (limit - 9, []))
        s = self.session(port, "bomb %d" % (limit - 8))
        s.until(lambda x: x.fatals, what="the compression error")
        self.assertEqual(s.fatals, ["Zlib decompression encountered invalid data"])
        self.assertEqual(s.out, b"")

    def test_no_compression_without_the_setting(self):
        s = ss.Session({"NoPTY": "1", "RemoteCommand": "true"})
        self.addCleanup(s.close)
        self.assertEqual(s.finish(), (0, ""))
        self.assertFalse([line for line in s.log if "zlib" in line], s.log)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_compression_frames.py PATH_TO_VENDREL_SESSION [args]")
    ss.HELPER = sys.argv.pop(1)
    unittest.main()
