"""The SSH-2 transport through vendrel-session's frames: every key exchange,
host-key algorithm, cipher and MAC of OpenSSH's sshd forced one at a time
(sshd's own log must say "KEX done"), the host-key questions and the host-key
cache, manually configured keys and host certificates; python3-asyncssh's
server for what sshd lacks; python3-paramiko's server (no strict key
exchange) for the Terrapin question.

Usage: test_transport_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import base64
import os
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
DEADLINE = 60.0
# User authentication starts (and says so in the output) only once the
# server has accepted the service; the session is closed there, so the
# transport is what these tests see.
ACCEPTED = b'Using username "nobody".'
KEYS_DIR = None  # host keys made once for the module


def text_list(r):
    return [(r.byte(), r.str()) for _ in range(r.u32())]


class Session:
    """One session. Host-key questions get `hostkey_answer` (0 cancel, 1
    once, 2 store), other questions `dialog_answer`; everything is kept."""

    def __init__(self, port, settings=None, zarvodir=None, hostkey_answer=1,
                 dialog_answer=True):
        self.settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(port),
                         "UserName": "nobody", "TryAgent": "0"}
        self.settings.update(settings or {})
        env = {"ZARVODIR": zarvodir} if zarvodir else None
        self.d = fd.FrameDriver(HELPER, env=env)
        self.hostkey_answer, self.dialog_answer = hostkey_answer, dialog_answer
        self.log, self.fatals, self.hostkeys, self.dialogs = [], [], [], []
        self.exit = None
        self.accepted = False

    def run(self):
        with self.d:
            self.d.expect(fd.HELLO)
            self.d.send(fd.OPEN, fd.settings_map(self.settings))
            deadline = time.monotonic() + DEADLINE
            while self.exit is None:
                f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
                if f is None:
                    raise AssertionError("no exit frame; log %r" % self.log)
                t, p = f
                if t == fd.EVENTLOG:
                    self.log.append(fd.decode_string(p))
                elif t == fd.OUTPUT and ACCEPTED in p and not self.accepted:
                    self.accepted = True
                    self.d.send(fd.CLOSE)
                elif t == fd.FATAL:
                    self.fatals.append(fd.decode_string(p))
                elif t == fd.HOSTKEY:
                    r = fd.Reader(p)
                    pid = r.u32()
                    info = {"host": r.str(), "port": r.u32(), "keytype": r.str(),
                            "keystr": r.str()}
                    info["text"] = text_list(r)
                    self.hostkeys.append(info)
                    self.d.send(fd.HOSTKEY_REPLY, fd.u32(pid) + fd.byte(self.hostkey_answer))
                elif t == fd.DIALOG:
                    r = fd.Reader(p)
                    pid = r.u32()
                    kind = r.byte()
                    self.dialogs.append((kind, text_list(r)))
                    self.d.send(fd.DIALOG_REPLY, fd.u32(pid) + fd.boolean(self.dialog_answer))
                elif t == fd.EXIT:
                    self.exit = fd.decode_exit(p)
        return self

    def ok(self):
        return self.accepted and self.exit is not None and not self.fatals


def setUpModule():
    global KEYS_DIR
    KEYS_DIR = tempfile.mkdtemp(prefix="vendrel-hostkeys-")
    os.chmod(KEYS_DIR, 0o755)


def tearDownModule():
    shutil.rmtree(KEYS_DIR, ignore_errors=True)


class OpenSshMatrix(unittest.TestCase):
    """One sshd per case, restricted to the one algorithm under test."""

    def negotiate(self, extra, keys=("ed25519",), settings=None):
        hk = sshd_peer.host_keys(KEYS_DIR, keys)
        sshd = sshd_peer.Sshd(extra=extra, host_keys=list(hk.values()))
        try:
            s = Session(sshd.port, settings).run()
            # sshd writes its log after it has sent; wait (bounded) for the line.
            deadline = time.monotonic() + DEADLINE
            while "KEX done" not in sshd.log_text() and time.monotonic() < deadline \
                    and sshd.proc.poll() is None:
                time.sleep(0.05)
            return s, sshd.log_text()
        finally:
            sshd.cleanup()

    def check(self, s, slog, sshd_line, our_lines):
        self.assertTrue(s.ok(), (s.log, s.fatals))
        self.assertIn("KEX done", slog)
        self.assertIn(sshd_line, slog)
        for line in our_lines:
            self.assertTrue(any(line in l for l in s.log), (line, s.log))

    def test_key_exchange_methods(self):
        cases = [
            ("sntrup761x25519-sha512@openssh.com", "NTRU Prime / Curve25519 hybrid"),
            ("curve25519-sha256", "Curve25519"),
            ("curve25519-sha256@libssh.org", "Curve25519"),
            ("ecdh-sha2-nistp256", "ECDH key exchange with curve nistp256"),
            ("ecdh-sha2-nistp384", "ECDH key exchange with curve nistp384"),
            ("ecdh-sha2-nistp521", "ECDH key exchange with curve nistp521"),
            ("diffie-hellman-group-exchange-sha256", "server-supplied group"),
            ("diffie-hellman-group-exchange-sha1", "server-supplied group"),
            ("diffie-hellman-group18-sha512", "standard group \"group18\""),
            ("diffie-hellman-group16-sha512", "standard group \"group16\""),
            ("diffie-hellman-group14-sha256", "standard group \"group14\""),
            ("diffie-hellman-group14-sha1", "standard group \"group14\""),
            ("diffie-hellman-group1-sha1", "standard group \"group1\""),
        ]
        for kex, ours in cases:
            with self.subTest(kex):
                s, slog = self.negotiate("KexAlgorithms %s\n" % kex)
                self.check(s, slog, "kex: algorithm: %s" % kex,
                           [ours, "Initialised AES-256 SDCTR"])
                # Only group 1 is below the default warning line.
                self.assertEqual(len(s.dialogs), 1 if kex.endswith("group1-sha1") else 0)
                if s.dialogs:
                    self.assertIn((0, "The first key-exchange algorithm supported by the server "
                                      "is %s, which is below the configured warning threshold."
                                   % kex), s.dialogs[0][1])

    def test_group_exchange_with_8192_bit_groups(self):
        moduli = []
        if os.path.exists("/etc/ssh/moduli"):
            with open("/etc/ssh/moduli") as f:
                moduli = [l for l in f if not l.startswith("#") and l.split()[4] == "8191"]
        if not moduli:
            self.skipTest("no 8192-bit groups in /etc/ssh/moduli")
        path = os.path.join(KEYS_DIR, "moduli-8192")
        with open(path, "w") as f:
            f.writelines(moduli[:3])
        s, slog = self.negotiate("KexAlgorithms diffie-hellman-group-exchange-sha256\n"
                                 "ModuliFile %s\n" % path)
        self.check(s, slog, "kex: algorithm: diffie-hellman-group-exchange-sha256",
                   ["Doing Diffie-Hellman key exchange using 8192-bit modulus"])

    def test_host_key_algorithms(self):
        cases = [
            ("ssh-ed25519", "ed25519"), ("ecdsa-sha2-nistp256", "ecdsa-256"),
            ("ecdsa-sha2-nistp384", "ecdsa-384"), ("ecdsa-sha2-nistp521", "ecdsa-521"),
            ("rsa-sha2-512", "rsa"), ("rsa-sha2-256", "rsa"), ("ssh-rsa", "rsa"),
            ("ssh-dss", "dsa"),
        ]
        for alg, kind in cases:
            with self.subTest(alg):
                s, slog = self.negotiate("HostKeyAlgorithms %s\nKexAlgorithms curve25519-sha256\n"
                                         % alg, keys=(kind,))
                self.check(s, slog, "kex: host key algorithm: %s" % alg, [])
                self.assertEqual(len(s.hostkeys), 1)
                fp = sshd_peer.fingerprint(os.path.join(KEYS_DIR, "host_%s.pub" % kind))
                shown = [t for k, t in s.hostkeys[0]["text"] if k == 1]
                self.assertTrue(any(t.endswith(" " + fp) for t in shown), (fp, shown))
                # Every type but DSA stands above the default warning line.
                if kind == "dsa":
                    self.assertEqual(len(s.dialogs), 1)
                    self.assertIn("The first host key type supported by the server is ssh-dss, "
                                  "which is below the configured warning threshold.",
                                  [t for _, t in s.dialogs[0][1]])
                else:
                    self.assertEqual(s.dialogs, [])

    def test_ciphers_and_macs(self):
        ciphers = [
            ("aes128-ctr", "AES-128 SDCTR"), ("aes192-ctr", "AES-192 SDCTR"),
            ("aes256-ctr", "AES-256 SDCTR"), ("aes128-cbc", "AES-128 CBC"),
            ("aes192-cbc", "AES-192 CBC"), ("aes256-cbc", "AES-256 CBC"),
            ("3des-cbc", "triple-DES CBC"), ("aes128-gcm@openssh.com", "AES-128 GCM"),
            ("aes256-gcm@openssh.com", "AES-256 GCM"),
            ("chacha20-poly1305@openssh.com", "ChaCha20"),
        ]
        for cipher, ours in ciphers:
            with self.subTest(cipher):
                s, slog = self.negotiate("Ciphers %s\nKexAlgorithms curve25519-sha256\n" % cipher)
                self.check(s, slog, "kex: client->server cipher: %s" % cipher,
                           ["Initialised %s" % ours])
        macs = ["hmac-sha2-256", "hmac-sha2-512", "hmac-sha1", "hmac-sha1-96", "hmac-md5"]
        for mac in macs + [m + "-etm@openssh.com" for m in macs]:
            with self.subTest(mac):
                s, slog = self.negotiate("MACs %s\nCiphers aes128-ctr\n"
                                         "KexAlgorithms curve25519-sha256\n" % mac)
                self.check(s, slog, "MAC: %s" % mac,
                           ["outbound MAC algorithm" + (" (in ETM mode)" if "etm" in mac else "")])

    def test_compression(self):
        s, slog = self.negotiate("Compression yes\nKexAlgorithms curve25519-sha256\n",
                                 settings={"Compression": "1"})
        self.check(s, slog, "compression: zlib@openssh.com",
                   ["Will enable zlib (RFC1950) compression after user authentication"])


class HostKeyTrust(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vendrel-trust-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.zarvo = os.path.join(self.tmp, "zarvo")
        os.mkdir(self.zarvo, 0o700)

    def sshd(self, keys, extra="KexAlgorithms curve25519-sha256\n"):
        sshd = sshd_peer.Sshd(extra=extra, host_keys=keys)
        self.addCleanup(sshd.cleanup)
        return sshd

    def keygen(self, name, *extra):
        path = os.path.join(self.tmp, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path] + list(extra),
                       check=True, timeout=DEADLINE)
        return path

    # One saved name and port for every sshd, so that the cache is shared.
    SAME_HOST = {"LogHost": "trusted.example:2222"}

    def test_store_then_silent_then_changed_key(self):
        first = self.keygen("k1")
        sshd = self.sshd([first])
        s = Session(sshd.port, self.SAME_HOST, self.zarvo, hostkey_answer=2).run()
        self.assertTrue(s.ok(), s.log)
        self.assertEqual(len(s.hostkeys), 1)
        hk = s.hostkeys[0]
        self.assertEqual((hk["host"], hk["port"], hk["keytype"]),
                         ("trusted.example", 2222, "ssh-ed25519"))
        items = hk["text"]
        self.assertEqual(items[0], (3, "Vendrel Security Alert"))
        self.assertIn((0, "The host key is not cached for this server:"), items)
        self.assertIn((4, "Store key in cache?"), items)
        self.assertNotIn(2, [k for k, _ in items])
        fp = sshd_peer.fingerprint(first + ".pub")
        self.assertIn((7, "ssh-ed25519 255 " + fp), items)
        self.assertIn("ssh-ed25519 255 " + fp, s.log)

        # Stored: the same key again asks nothing.
        s = Session(sshd.port, self.SAME_HOST, self.zarvo).run()
        self.assertTrue(s.ok(), s.log)
        self.assertEqual(s.hostkeys, [])

        # A regenerated key: the changed-key question; cancelling ends it.
        other = self.sshd([self.keygen("k2")])
        s = Session(other.port, self.SAME_HOST, self.zarvo, hostkey_answer=0).run()
        self.assertEqual(len(s.hostkeys), 1)
        items = s.hostkeys[0]["text"]
        self.assertIn((2, "WARNING - POTENTIAL SECURITY BREACH!"), items)
        self.assertIn((0, "The host key does not match the one Vendrel has cached for this "
                          "server:"), items)
        self.assertIn((4, "Update cached key?"), items)
        self.assertIn("User aborted at host key verification", s.log)
        self.assertFalse(s.accepted)

    def test_manual_host_keys_decide_alone(self):
        key = self.keygen("k1")
        sshd = self.sshd([key])
        fp = sshd_peer.fingerprint(key + ".pub")
        s = Session(sshd.port, {"SSHManualHostKeys": fp + "="}, self.zarvo).run()
        self.assertTrue(s.ok(), s.log)
        self.assertEqual(s.hostkeys, [])
        # The public blob in base64 works as well.
        with open(key + ".pub") as f:
            blob = f.read().split()[1]
        s = Session(sshd.port, {"SSHManualHostKeys": blob + "="}, self.zarvo).run()
        self.assertTrue(s.ok(), s.log)
        # A non-matching entry refuses even a cached key.
        Session(sshd.port, {}, self.zarvo, hostkey_answer=2).run()
        s = Session(sshd.port, {"SSHManualHostKeys": "SHA256:nothingmatchesthis="},
                    self.zarvo).run()
        self.assertEqual(s.fatals, ["Host key not in manually configured list"])
        self.assertEqual(s.hostkeys, [])

    def write_ca_record(self, name, ca_pub, validity):
        folder = os.path.join(self.zarvo, "sshhostcas")
        os.makedirs(folder, exist_ok=True)
        with open(ca_pub) as f:
            blob = f.read().split()[1]
        with open(os.path.join(folder, name), "w") as f:
            f.write("PublicKey=%s\nValidity=%s\n" % (blob, validity))

    def test_host_certificates(self):
        ca = self.keygen("ca")
        other_ca = self.keygen("other_ca")
        host = self.keygen("host")
        subprocess.run(["ssh-keygen", "-q", "-s", ca, "-I", "test-host\x07id", "-h", "-n",
                        "127.0.0.1", host + ".pub"], check=True, timeout=DEADLINE)
        sshd = self.sshd([host], "KexAlgorithms curve25519-sha256\nHostCertificate %s\n"
                         % (host + "-cert.pub"))
        # Trusted CA: accepted without a question.
        self.write_ca_record("ours", ca + ".pub", "127.0.0.1")
        s = Session(sshd.port, {}, self.zarvo).run()
        self.assertTrue(s.ok(), (s.log, s.fatals))
        self.assertEqual(s.hostkeys, [])
        self.assertIn("Certification authority matches 'ours'", s.log)
        self.assertIn("Accepted certificate", s.log)
        self.assertIn('Certificate ID string is "test-hostid"', s.log)
        # A record for another CA: falls back to the cache, asking with the
        # certified-key texts.
        os.remove(os.path.join(self.zarvo, "sshhostcas", "ours"))
        self.write_ca_record("theirs", other_ca + ".pub", "127.0.0.1")
        s = Session(sshd.port, {}, self.zarvo, hostkey_answer=2).run()
        self.assertTrue(s.ok(), (s.log, s.fatals))
        self.assertIn("Rejected host key certificate: Certification authority is not trusted",
                      s.log)
        self.assertIn("Accepting certified host key anyway based on cache", s.log)
        items = s.hostkeys[0]["text"]
        self.assertIn((0, "This server presented a certified host key:"), items)
        self.assertIn((0, "which was signed by a different certification authority from the one "
                          "Vendrel is configured to trust for this server."), items)
        # Now cached: silent, still based on the cache.
        s = Session(sshd.port, {}, self.zarvo).run()
        self.assertTrue(s.ok(), s.log)
        self.assertEqual(s.hostkeys, [])
        self.assertIn("Accepting certified host key anyway based on cache", s.log)


def stop(proc):
    proc.kill()
    proc.wait(DEADLINE)
    proc.stdout.close()
    proc.stderr.close()


def asyncssh_server(folder, kex, host_alg, cipher, mac="hmac-sha2-256"):
    """python3-asyncssh's server (Debian's /usr/bin/python3) restricted to one
    method of each kind; returns (process, port)."""
    script = os.path.join(HERE, "..", "support", "asyncssh_peer.py")
    proc = subprocess.Popen(["/usr/bin/python3", script, folder, kex, host_alg, cipher, mac],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        err = proc.stderr.read()
        stop(proc)
        if "No module named" in err:
            raise unittest.SkipTest("needs python3-asyncssh")
        raise AssertionError("asyncssh peer did not start: %s" % err[-2000:])
    return proc, int(line.split()[1])


class AsyncsshPeer(unittest.TestCase):
    def test_methods_sshd_lacks(self):
        cases = [
            ("curve448-sha512", "ssh-ed25519", "aes256-ctr", "Curve448"),
            ("diffie-hellman-group15-sha512", "ssh-ed25519", "aes256-ctr", "\"group15\""),
            ("diffie-hellman-group17-sha512", "ssh-ed25519", "aes256-ctr", "\"group17\""),
            ("rsa2048-sha256", "ssh-ed25519", "aes256-ctr", "Doing RSA key exchange"),
            ("rsa1024-sha1", "ssh-ed25519", "aes256-ctr", "Doing RSA key exchange"),
            ("curve25519-sha256", "ssh-ed448", "aes256-ctr", "ssh-ed448 448 SHA256:"),
            ("curve25519-sha256", "ssh-ed25519", "blowfish-cbc", "Initialised Blowfish-128 CBC"),
            ("curve25519-sha256", "ssh-ed25519", "arcfour256", "Initialised Arcfour-256"),
            ("curve25519-sha256", "ssh-ed25519", "arcfour128", "Initialised Arcfour-128"),
        ]
        folder = tempfile.mkdtemp(prefix="vendrel-asyncssh-")
        self.addCleanup(shutil.rmtree, folder, True)
        for kex, hk, cipher, ours in cases:
            with self.subTest("%s %s %s" % (kex, hk, cipher)):
                proc, port = asyncssh_server(folder, kex, hk, cipher)
                try:
                    s = Session(port).run()
                finally:
                    stop(proc)
                self.assertTrue(s.ok(), (s.log, s.fatals))
                self.assertTrue(any(ours in l for l in s.log), (ours, s.log))



class ParamikoTerrapin(unittest.TestCase):
    def test_cbc_etm_without_strict_kex(self):
        script = os.path.join(HERE, "..", "support", "paramiko_peer.py")
        folder = tempfile.mkdtemp(prefix="vendrel-paramiko-")
        self.addCleanup(shutil.rmtree, folder, True)
        cases = [
            # Server lists; the settings; what the question names; avoidable.
            # Both directions are open to the attack: one question only.
            ("aes128-cbc", "hmac-sha2-256-etm@openssh.com", {},
             "a CBC-mode cipher in OpenSSH ETM mode", False),
        ]
        for cipher, mac, settings, name, avoidable in cases:
            with self.subTest(cipher):
                proc = subprocess.Popen(["/usr/bin/python3", script, folder, cipher, mac],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
                line = proc.stdout.readline()
                if not line.startswith("PORT "):
                    err = proc.stderr.read()
                    stop(proc)
                    if "No module named" in err:
                        self.skipTest("needs python3-paramiko")
                    self.fail("paramiko peer did not start: %s" % err[-2000:])
                try:
                    s = Session(int(line.split()[1]), settings).run()
                finally:
                    stop(proc)
                self.assertIn("SSH connection is vulnerable to 'Terrapin' attack "
                              "(CVE-2023-48795)", s.log)
                self.assertEqual(len(s.dialogs), 1, s.dialogs)
                kind, items = s.dialogs[0]
                self.assertEqual(kind, 0)
                self.assertIn((0, "The client-to-server cipher selected for this session is %s, "
                                  "which, with this server, is vulnerable to the 'Terrapin' "
                                  "attack CVE-2023-48795, potentially allowing an attacker to "
                                  "modify the encrypted session." % name), items)
                self.assertEqual(any("You can also avoid" in t for _, t in items), avoidable)
                self.assertIn("Continuing despite 'Terrapin' vulnerability, at user request",
                              s.log)
                self.assertTrue(s.ok(), (s.log, s.fatals))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_transport_frames.py PATH_TO_VENDREL_SESSION [unittest args]")
    HELPER = sys.argv.pop(1)
    unittest.main()
