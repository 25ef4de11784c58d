"""vendrel-keygen through its frames, against ssh-keygen and
python3-cryptography as independent oracles.

    test_keygen_frames.py <vendrel-keygen> <build type>
"""

import base64
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import keygendriver as kd  # noqa: E402
import test_secrets  # noqa: E402
from framedriver import byte, frame, string, u32  # noqa: E402

from cryptography.hazmat.primitives import serialization  # noqa: E402

EXE = None
# Large RSA keys take long unoptimised under the sanitizers: made once in
# the optimised build only.
FULL = True


def small_primes(limit=65536):
    sieve = bytearray([1]) * limit
    sieve[0:2] = b"\0\0"
    for i in range(2, int(limit ** 0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [i for i in range(limit) if sieve[i]]


SMALL_PRIMES = small_primes()


def ssh_keygen(*args, stdin=None):
    return subprocess.run(["ssh-keygen", *args], capture_output=True, input=stdin, timeout=60)


class KeyFiles:
    """A private temporary folder for files handed to ssh-keygen."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vendrel-keygen-oracle-")

    def write(self, name, data, mode=0o600):
        path = os.path.join(self.dir.name, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return path

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.dir.cleanup()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256_part(fingerprint_line):
    return [w for w in fingerprint_line.split() if w.startswith("SHA256:")][0]


class Protocol(unittest.TestCase):
    def test_input_closed_at_once(self):
        r = kd.run(EXE, b"")
        self.assertEqual(r.types, [kd.HELLO])
        self.assertEqual(r.status, 1)

    def test_hello_payload(self):
        r = kd.run(EXE, b"")
        self.assertEqual(r.frames[0][1], u32(1) + string("Unidentified build"))

    def test_empty_key_job_is_malformed(self):
        r = kd.job(EXE, b"")
        self.assertEqual(r.types, [kd.HELLO, kd.RESULT])
        self.assertEqual(r.result(), (0, "malformed request"))
        self.assertEqual(r.status, 0)

    def test_other_frame_types_fail(self):
        for type_ in (1, 8, 12, 14, 128, 145, 255):
            with self.subTest(type=type_):
                r = kd.run(EXE, frame(type_, b"xyz"))
                self.assertEqual(r.types, [kd.HELLO, kd.RESULT])
                self.assertEqual(r.result(), (0, "expected a key job request"))
                self.assertEqual(r.status, 1)

    def test_length_limit(self):
        # One above the limit: refused with a result before any payload is
        # read, so the application is not left waiting.
        r = kd.run(EXE, byte(13) + u32(0x10000001))
        self.assertEqual((r.types, r.status, r.tail), ([kd.HELLO, kd.RESULT], 1, b""))
        self.assertEqual(r.result(), (0, "key job request too long"))
        r = kd.run(EXE, byte(13) + u32(0xffffffff) + b"\0" * 100)
        self.assertEqual(r.result(), (0, "key job request too long"))
        # The limit itself is accepted; the payload then ends short.
        r = kd.run(EXE, byte(13) + u32(0x10000000) + b"\0" * 1000)
        self.assertEqual((r.types, r.status), ([kd.HELLO, kd.RESULT], 1))
        self.assertEqual(r.result(), (0, "key job request cut short"))

    def test_short_header_and_payload(self):
        for data in (b"\x0d", b"\x0d\x00\x00", frame(13, b"\0" * 10)[:-3],
                     frame(13, kd.generate_request("ed25519", 0))[:-1], b"\x05\x00"):
            with self.subTest(data=data):
                r = kd.run(EXE, data)
                self.assertEqual((r.types, r.status), ([kd.HELLO, kd.RESULT], 1))
                self.assertEqual(r.result(), (0, "key job request cut short"))

    def test_bytes_after_the_frame_are_not_read(self):
        req = kd.generate_request("ed25519", 0)
        r = kd.run(EXE, frame(13, req) + frame(13, req) + b"junk")
        self.assertEqual(r.types, [kd.HELLO, kd.RESULT])
        self.assertEqual(r.result()[0], 1)

    def test_failure_texts(self):
        cases = [
            (byte(2), "unknown keygen op"),
            (byte(255) + b"whatever", "unknown keygen op"),
            (kd.generate_request("RSA", 2048), "unknown key type"),
            (kd.generate_request("dsa", 2048), "unknown key type"),
            (kd.generate_request("ecdsa", 255), "unsupported ECDSA curve"),
            (kd.generate_request("ecdsa", 0), "unsupported ECDSA curve"),
            (kd.generate_request("rsa", 1023), "unsupported RSA size"),
            (kd.generate_request("rsa", 16385), "unsupported RSA size"),
            (kd.generate_request("rsa", 2048)[:-1], "malformed request"),
            (byte(0) + string("rsa") + u32(2048), "malformed request"),
            (byte(1) + string(b"x"), "malformed request"),
            (kd.convert_request(b"")[:-1], "malformed request"),
            (kd.convert_request(b"not a key at all\n"), "not a supported private key file"),
            (kd.convert_request(b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGZ5Pq0VQ8Xzq3JcmD1g"
                                b"4fmwNc0qMbMS7MGE0l3l8dHn comment\n"),
             "not a supported private key file"),
            (kd.convert_request(b"---- BEGIN SSH2 PUBLIC KEY ----\n"),
             "not a supported private key file"),
            (kd.convert_request(b"SSH PRIVATE KEY FILE FORMAT 1.1\n\0"),
             "not a supported private key file"),
            # The native loader's own texts pass through as they are.
            (kd.convert_request(b"Zarvo-User-Key-File-9: ssh-ed25519\n"),
             "Zarvo key format too new"),
            (kd.convert_request(b"Zarvo-User-Key-File-3: ssh-ed25519\nEncryption: none\n"),
             "file format error"),
        ]
        for payload, text in cases:
            with self.subTest(text=text, payload=payload[:24]):
                r = kd.job(EXE, payload)
                self.assertEqual(r.result(), (0, text))
                self.assertEqual(r.status, 0)
                self.assertNotIn(kd.PROGRESS, r.types)


class Generation(unittest.TestCase):
    def check_public_forms(self, out, comment, files, passphrase=""):
        public = out["public"].decode()
        alg, b64, tail = public.split(" ", 2)
        self.assertEqual(tail, comment)
        key = files.write("id", out["openssh"])
        args = ["-y", "-f", key, "-P", passphrase]
        got = ssh_keygen(*args)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(got.stdout.decode().split()[:2], [alg, b64])
        if passphrase:
            self.assertNotEqual(ssh_keygen("-y", "-f", key, "-P", "").returncode, 0)
        fp = ssh_keygen("-l", "-E", "sha256", "-f", key, "-P", passphrase)
        self.assertEqual(fp.returncode, 0, fp.stderr)
        self.assertEqual(sha256_part(fp.stdout.decode()), sha256_part(out["fingerprint"].decode()))
        self.assertTrue(out["fingerprint"].decode().startswith(alg + " "))
        rfc = files.write("id.rfc", out["rfc4716"])
        imp = ssh_keygen("-i", "-m", "RFC4716", "-f", rfc)
        self.assertEqual(imp.returncode, 0, imp.stderr)
        self.assertEqual(imp.stdout.decode().split()[:2], [alg, b64])
        self.assertTrue(out["rfc4716"].endswith(b"\n"))

    def generate(self, alg, bits, comment="", passphrase="", version=3):
        r = kd.job(EXE, kd.generate_request(alg, bits, comment, passphrase, version))
        self.assertEqual(r.status, 0, r.stderr)
        self.assertEqual(r.types[0], kd.HELLO)
        self.assertEqual(r.types[-1], kd.RESULT)
        ok, out = r.result()
        self.assertEqual(ok, 1, out)
        return r, out

    def test_every_kind(self):
        rows = [
            ("ed25519", 0, "Ed25519", "ssh-ed25519"),
            ("ed25519", 256, "Ed25519", "ssh-ed25519"),
            ("ed448", 448, "Ed448", "ssh-ed448"),
            ("ecdsa", 256, "NIST p256", "ecdsa-sha2-nistp256"),
            ("ecdsa", 384, "NIST p384", "ecdsa-sha2-nistp384"),
            ("ecdsa", 521, "NIST p521", "ecdsa-sha2-nistp521"),
            ("rsa", 2048, "RSA", "ssh-rsa"),
        ]
        if FULL:
            rows += [("rsa", 3072, "RSA", "ssh-rsa"), ("rsa", 4096, "RSA", "ssh-rsa")]
        with KeyFiles() as files:
            self.every_kind(rows, files)

    def every_kind(self, rows, files):
        for i, (alg, bits, desc, ssh_id) in enumerate(rows):
            passphrase = test_secrets.get("keygen") if i % 2 else ""
            with self.subTest(alg=alg, bits=bits, encrypted=bool(passphrase)):
                r, out = self.generate(alg, bits, "row %d" % i, passphrase)
                self.assertEqual(out["description"].decode(), desc)
                self.assertTrue(out["public"].decode().startswith(ssh_id + " "))
                progress = r.progress()
                if alg == "rsa":
                    self.check_rsa_progress(progress)
                    self.check_rsa_structure(out["openssh"], bits, passphrase)
                else:
                    self.assertEqual(progress, [])
                self.assertEqual(r.types, [kd.HELLO] + [kd.PROGRESS] * len(progress) + [kd.RESULT])
                if alg == "ed448":
                    continue  # OpenSSH has no Ed448
                self.check_public_forms(out, "row %d" % i, files, passphrase)

    def check_rsa_progress(self, progress):
        self.assertTrue(progress)
        self.assertTrue(all(0 <= v < 100 for v in progress), progress)
        self.assertTrue(all(a < b for a, b in zip(progress, progress[1:])), progress)
        # Equal halves: p's completion is exactly half the weight.
        self.assertIn(50, progress)
        self.assertEqual(progress[-1], 99)

    def check_rsa_structure(self, openssh, bits, passphrase):
        key = serialization.load_ssh_private_key(openssh, passphrase.encode() or None)
        nums = key.private_numbers()
        p, q, n = nums.p, nums.q, nums.public_numbers.n
        self.assertEqual(n.bit_length(), bits)
        self.assertEqual(p * q, n)
        self.assertGreater(p, q)
        self.assertEqual(nums.public_numbers.e, 65537)
        self.assertEqual(nums.d * 65537 % ((p - 1) * (q - 1)), 1)
        self.assertEqual(nums.iqmp * q % p, 1)
        for x in (p, q):
            self.assertTrue(all(x % s for s in SMALL_PRIMES), "small factor")
            self.assertNotEqual((x - 1) % 65537, 0)
            self.assertEqual(pow(2, x - 1, x), 1)
        top = lambda x: x >> (x.bit_length() - 13)  # noqa: E731
        self.assertGreaterEqual(abs(top(p) - top(q)), 2)

    def test_odd_rsa_size(self):
        # 1025-bit p, 1024-bit q.
        _, out = self.generate("rsa", 2049)
        nums = serialization.load_ssh_private_key(out["openssh"], None).private_numbers()
        self.assertEqual((nums.p.bit_length(), nums.q.bit_length()), (1025, 1024))
        self.assertEqual(nums.public_numbers.n.bit_length(), 2049)

    def test_size_bounds_accepted(self):
        r, out = self.generate("rsa", 1024)
        self.assertEqual(serialization.load_ssh_public_key(out["public"]).key_size, 1024)

    def test_empty_comment_and_quotes(self):
        _, out = self.generate("ed25519", 0)
        self.assertTrue(out["public"].endswith(b" vendrel-key"))
        self.assertIn(b'Comment: "vendrel-key"\n', out["rfc4716"])
        _, out = self.generate("ed25519", 0, 'say "hi" \\ bye')
        self.assertIn(b'Comment: "say \\"hi\\" \\\\ bye"\n', out["rfc4716"])
        self.assertTrue(out["rfc4716"].startswith(b"---- BEGIN SSH2 PUBLIC KEY ----\n"))
        self.assertTrue(out["rfc4716"].endswith(b"---- END SSH2 PUBLIC KEY ----\n"))

    def test_long_comment_folds_in_rfc4716(self):
        # RFC 4716 allows 72 bytes a line; ssh-keygen reads the folded
        # Comment header and the key back.
        comment = "".join(chr(ord("a") + i % 26) for i in range(200))
        _, out = self.generate("ed25519", 0, comment)
        lines = out["rfc4716"].split(b"\n")
        self.assertTrue(all(len(l) <= 72 for l in lines), out["rfc4716"])
        self.assertTrue(lines[1].startswith(b'Comment: "') and lines[1].endswith(b"\\"))
        with KeyFiles() as files:
            self.check_public_forms(out, comment, files)

    def test_native_versions_and_encryption(self):
        for version, header in ((2, b"Zarvo-User-Key-File-2: "), (0, b"Zarvo-User-Key-File-3: "),
                                (1, b"Zarvo-User-Key-File-3: "), (3, b"Zarvo-User-Key-File-3: "),
                                (4, b"Zarvo-User-Key-File-3: ")):
            for passphrase in ("", test_secrets.get("keygen-forms")):
                with self.subTest(version=version, encrypted=bool(passphrase)):
                    _, out = self.generate("ecdsa", 256, "", passphrase, version)
                    native = out["native"]
                    self.assertTrue(native.startswith(header), native[:40])
                    enc = b"aes256-cbc" if passphrase else b"none"
                    self.assertIn(b"\nEncryption: " + enc + b"\n", native)
                    self.assertEqual(b"Key-Derivation: Argon2id\n" in native,
                                     bool(passphrase) and version != 2)
                    if passphrase and version != 2:
                        self.assertIn(b"Argon2-Memory: 8192\n", native)
                        self.assertIn(b"Argon2-Parallelism: 1\n", native)
                    # openssh-key-v1: magic, then the cipher name.
                    body = base64.b64decode(b"".join(out["openssh"].splitlines()[1:-1]))
                    self.assertTrue(body.startswith(b"openssh-key-v1\0"))
                    (n,) = struct.unpack(">I", body[15:19])
                    self.assertEqual(body[19:19 + n] != b"none", bool(passphrase))


class Conversion(unittest.TestCase):
    def convert(self, data, passphrase="", version=3):
        r = kd.job(EXE, kd.convert_request(data, passphrase, version))
        self.assertEqual(r.status, 0, r.stderr)
        self.assertNotIn(kd.PROGRESS, r.types)
        return r

    def test_ssh_keygen_keys(self):
        with KeyFiles() as files:
            self.ssh_keygen_keys(files)

    def ssh_keygen_keys(self, files):
        rows = [("ed25519", None, "RFC4716"), ("ecdsa", "256", "PEM"), ("ecdsa", "384", "RFC4716"),
                ("ecdsa", "521", "PEM"), ("rsa", "2048", "PEM"), ("rsa", "2048", "RFC4716")]
        for alg, bits, fmt in rows:
            for passphrase in ("", test_secrets.get("keygen-oracle")):
                with self.subTest(alg=alg, bits=bits, fmt=fmt, encrypted=bool(passphrase)):
                    path = files.path("k-%s-%s-%s-%d" % (alg, bits, fmt, bool(passphrase)))
                    args = ["-q", "-t", alg, "-N", passphrase, "-C", "made by ssh-keygen",
                            "-m", fmt, "-f", path]
                    if bits:
                        args += ["-b", bits]
                    made = ssh_keygen(*args)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    data = read(path)
                    pub = read(path + ".pub").decode().split()
                    if passphrase:
                        wrong = self.convert(data, test_secrets.get("keygen-wrong"))
                        self.assertEqual(wrong.result(), (0, "Wrong passphrase"))
                    ok, out = self.convert(data, passphrase).result()
                    self.assertEqual(ok, 1, out)
                    line = out["public"].decode().split(" ", 2)
                    self.assertEqual(line[:2], pub[:2])
                    # PEM files carry no comment.
                    pem = data.startswith(b"-----BEGIN ") and b"OPENSSH" not in data.split(b"\n")[0]
                    self.assertEqual(line[2], "imported-openssh-key" if pem else "made by ssh-keygen")
                    fp = ssh_keygen("-l", "-E", "sha256", "-f", path + ".pub")
                    self.assertEqual(sha256_part(fp.stdout.decode()),
                                     sha256_part(out["fingerprint"].decode()))
                    # The outputs are encrypted with the same passphrase.
                    again = files.write("again", out["openssh"])
                    y = ssh_keygen("-y", "-P", passphrase, "-f", again)
                    self.assertEqual(y.stdout.decode().split()[:2], pub[:2], y.stderr)
                    self.assertEqual(b"Encryption: aes256-cbc" in out["native"], bool(passphrase))

    def test_native_round_trips(self):
        for version in (2, 3):
            for passphrase in ("", test_secrets.get("keygen-trip")):
                with self.subTest(version=version, encrypted=bool(passphrase)):
                    r = kd.job(EXE, kd.generate_request("ecdsa", 384, "trip", passphrase, version))
                    ok, made = r.result()
                    self.assertEqual(ok, 1, made)
                    ok, back = self.convert(made["native"], passphrase, version).result()
                    self.assertEqual(ok, 1, back)
                    for field in ("public", "fingerprint", "description", "rfc4716"):
                        self.assertEqual(back[field], made[field], field)
                    header = "Zarvo-User-Key-File-%d: " % version
                    self.assertTrue(back["native"].startswith(header.encode()))
                    if passphrase:
                        self.assertEqual(self.convert(made["native"],
                                                      test_secrets.get("keygen-wrong")).result(),
                                         (0, "Wrong passphrase"))
                        self.assertEqual(self.convert(made["native"], "").result(),
                                         (0, "Wrong passphrase"))

    def test_private_forms_never_touch_the_disk(self):
        # Every form, the exported private ones included, is built in memory:
        # nothing but the random seed lands in ZARVODIR, nothing in TMPDIR or
        # a shared "/tmp/keygen".
        shared = "/tmp/keygen"
        existed = os.path.exists(shared)
        with tempfile.TemporaryDirectory() as zarvo, tempfile.TemporaryDirectory() as tmp:
            for payload in (kd.generate_request("ed25519", 0, "c", "secret words"),
                            kd.generate_request("rsa", 2048, "c", "")):
                r = kd.job(EXE, payload, zarvodir=zarvo, env_extra={"TMPDIR": tmp})
                ok, out = r.result()
                self.assertEqual(ok, 1, out)
                self.assertTrue(out["openssh"])
                self.assertLessEqual(set(os.listdir(zarvo)), {"randomseed"})
                self.assertEqual(os.listdir(tmp), [])
        if not existed:
            self.assertFalse(os.path.exists(shared))

    def test_old_native_file_warns_on_standard_error(self):
        r = kd.job(EXE, kd.generate_request("ed25519", 0))
        native = r.result()[1]["native"]
        old = native.replace(b"Zarvo-User-Key-File-3:", b"Zarvo-User-Key-File-1:", 1)
        r = self.convert(old)
        self.assertIn("You are loading an SSH-2 private key which has an\n"
                      "old version of the file format.", r.stderr)
        self.assertIn("\n\nOnce the key is loaded into Zarvogen, you can perform\n"
                      "this conversion simply by saving it again.\n", r.stderr)
        # Standard output stays frames only.
        self.assertEqual(r.types, [kd.HELLO, kd.RESULT])
        self.assertEqual(r.tail, b"")


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    FULL = sys.argv.pop(1) != "Debug"
    unittest.main(verbosity=2)
