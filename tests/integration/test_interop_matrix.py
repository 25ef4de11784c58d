"""The interoperability matrix: every key exchange, host-key algorithm,
cipher, MAC and compression method vendrel-session offers, forced one at a
time on a real server, each case logging in with a native key and sending a
block of random bytes through the remote `cat` and reading it back (SHA-256
compared), large enough to cross many packets and window adjustments.

The catalogue is read from the program itself: a probe session with every
family switched on (single DES, compression, a host CA record, a Kerberos
ticket when a test realm can be made) sends its first KEXINIT to a listener
here, which reads the name lists. Every name there must have a line in the
tables below and every line a name there, so a method added later without
a matrix line fails the run.

Peers: OpenSSH's sshd 9.2 (one sshd per case, restricted with
KexAlgorithms, HostKeyAlgorithms/HostCertificate, Ciphers, MACs,
Compression, GSSAPIKexAlgorithms against a throwaway realm), and
python3-asyncssh (asyncssh_shell_peer.py) for what sshd lacks (GSSAPI key
exchange through python3-gssapi), and tinysshd for each of its methods (a
second implementation of them). Methods no peer on Debian 12 speaks are
listed with the tests holding their vectors.

Prints one line per case and a summary; exits 1 on any failed case or
catalogue mismatch, 77 when sshd is absent.

Usage: test_interop_matrix.py (PATH_TO_VENDREL_SESSION | --bin DIR)
                              [--size BYTES] [--jobs N] [--only TEXT]
"""

import argparse
import concurrent.futures
import hashlib
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402

DEADLINE = 120.0  # per case; the sanitizer build under CI load is slow
SKIP = 77
USER = os.environ.get("USER", "root")
SHELL_PEER = os.path.join(HERE, "..", "support", "asyncssh_shell_peer.py")
SPECIAL_EOF = 1
CA_NAME = "matrix-ca"
# Markers in our key-exchange list that name no method.
NOT_METHODS = {"ext-info-c", "kex-strict-c-v00@openssh.com"}
GSS_SUFFIX = "toWM5Slw5Ew8Mqkay+al2g=="
KINDS = ("kex", "hostkey", "cipher", "mac", "comp")

# --- the matrix -------------------------------------------------------------
# sshd cases: kind -> [(name, sshd configuration lines, host key kinds)].
# A kex or MAC case pins the other kinds' choice as little as it must.
SSHD_CASES = {
    "kex": [(k, "KexAlgorithms %s\n" % k, ("ed25519",)) for k in (
        "sntrup761x25519-sha512", "sntrup761x25519-sha512@openssh.com",
        "curve25519-sha256", "curve25519-sha256@libssh.org",
        "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521",
        "diffie-hellman-group-exchange-sha256", "diffie-hellman-group-exchange-sha1",
        "diffie-hellman-group18-sha512", "diffie-hellman-group16-sha512",
        "diffie-hellman-group14-sha256", "diffie-hellman-group14-sha1",
        "diffie-hellman-group1-sha1")],
    "hostkey": [(a, "HostKeyAlgorithms %s\n" % a, (kind,)) for a, kind in (
        ("ssh-ed25519", "ed25519"), ("ecdsa-sha2-nistp256", "ecdsa-256"),
        ("ecdsa-sha2-nistp384", "ecdsa-384"), ("ecdsa-sha2-nistp521", "ecdsa-521"),
        ("rsa-sha2-512", "rsa"), ("rsa-sha2-256", "rsa"), ("ssh-rsa", "rsa"),
        ("ssh-dss", "dsa"))] + [
        # Certified host keys, signed by a CA our settings trust for 127.0.0.1.
        (a, "HostKeyAlgorithms %s\n" % a, (kind, "cert")) for a, kind in (
            ("ssh-ed25519-cert-v01@openssh.com", "ed25519"),
            ("ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-256"),
            ("ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-384"),
            ("ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-521"),
            ("rsa-sha2-512-cert-v01@openssh.com", "rsa"),
            ("rsa-sha2-256-cert-v01@openssh.com", "rsa"),
            ("ssh-rsa-cert-v01@openssh.com", "rsa"),
            ("ssh-dss-cert-v01@openssh.com", "dsa"))],
    "cipher": [(c, "Ciphers %s\n" % c, ("ed25519",)) for c in (
        "aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-cbc", "aes192-cbc", "aes256-cbc",
        "3des-cbc", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com",
        "chacha20-poly1305@openssh.com")],
    "mac": [(m, "MACs %s\nCiphers aes128-ctr\n" % m, ("ed25519",)) for m in (
        "hmac-sha2-256", "hmac-sha2-512", "hmac-sha1", "hmac-sha1-96", "hmac-md5",
        "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
        "hmac-sha1-etm@openssh.com", "hmac-sha1-96-etm@openssh.com",
        "hmac-md5-etm@openssh.com")],
    "comp": [("none", "Compression no\n", ("ed25519",)),
             ("zlib@openssh.com", "Compression yes\n", ("ed25519",))],
}
# GSSAPI key exchange against sshd with a Kerberos realm of the test's own:
# the names sshd's GSSAPIKexAlgorithms takes (ours add the Kerberos suffix).
GSS_SSHD = ["gss-gex-sha1-", "gss-group1-sha1-", "gss-group14-sha1-", "gss-group14-sha256-",
            "gss-group16-sha512-", "gss-nistp256-sha256-", "gss-curve25519-sha256-"]
# asyncssh cases: (kind, name, kex, cipher, mac, host key type, compression,
# a line of our event log naming the method).
ASYNCSSH_CASES = [
    ("kex", "curve448-sha512", "curve448-sha512", "-", "-", "ssh-ed25519", "none",
     "Curve448"),
    ("kex", "diffie-hellman-group15-sha512", "diffie-hellman-group15-sha512", "-", "-",
     "ssh-ed25519", "none", 'standard group "group15"'),
    ("kex", "diffie-hellman-group17-sha512", "diffie-hellman-group17-sha512", "-", "-",
     "ssh-ed25519", "none", 'standard group "group17"'),
    ("kex", "rsa2048-sha256", "rsa2048-sha256", "-", "-", "ssh-ed25519", "none",
     "Doing RSA key exchange with hash SHA-256"),
    ("kex", "rsa1024-sha1", "rsa1024-sha1", "-", "-", "ssh-ed25519", "none",
     "Doing RSA key exchange with hash SHA-1"),
    ("hostkey", "ssh-ed448", "-", "-", "-", "ssh-ed448", "none", "ssh-ed448 448 SHA256:"),
    ("cipher", "blowfish-cbc", "-", "blowfish-cbc", "hmac-sha2-256", "ssh-ed25519", "none",
     "Initialised Blowfish-128 CBC"),
    ("cipher", "arcfour256", "-", "arcfour256", "hmac-sha2-256", "ssh-ed25519", "none",
     "Initialised Arcfour-256"),
    ("cipher", "arcfour128", "-", "arcfour128", "hmac-sha2-256", "ssh-ed25519", "none",
     "Initialised Arcfour-128"),
    ("comp", "zlib", "-", "-", "-", "ssh-ed25519", "zlib",
     "Initialised zlib (RFC1950) compression"),
]
# GSSAPI key exchange sshd lacks, against asyncssh (with python3-gssapi) and
# the same realm: (name sshd would use, a line of our event log). The "null"
# host-key type goes there too, to a server without host keys.
GSS_ASYNCSSH = [
    ("gss-group15-sha512-", 'standard group "group15"'),
    ("gss-group17-sha512-", 'standard group "group17"'),
    ("gss-group18-sha512-", 'standard group "group18"'),
    ("gss-nistp384-sha384-", "curve nistp384"),
    ("gss-nistp521-sha512-", "curve nistp521"),
]
# tinysshd's whole catalogue (its own implementation of each), one session
# per line: (kind, name, its options, a line of our event log). Its version
# has no strict key exchange, so ChaCha20-Poly1305 brings the Terrapin
# question, answered yes.
TINYSSHD = "/usr/sbin/tinysshd"
TINYSSHD_CASES = [
    ("kex", "curve25519-sha256", ["-P"], "Doing ECDH key exchange with curve Curve25519"),
    ("kex", "sntrup761x25519-sha512@openssh.com", [], "NTRU Prime / Curve25519 hybrid"),
    ("hostkey", "ssh-ed25519", [], "ssh-ed25519 255 SHA256:"),
    ("cipher", "chacha20-poly1305@openssh.com", [], "Initialised ChaCha20 outbound encryption"),
]
# What no peer on Debian 12 speaks, and the tests that hold it instead.
CIPHER_VECTORS = ("helper/ssh/tests/bpp_oracle_test.cpp BppOracle.EveryCatalogueRowBothWays "
                  "(packets against a python3-cryptography framer)")
NO_PEER = {
    ("kex", "mlkem768x25519-sha256"): "tests/integration/test_kex_scripted_frames.py "
        "MlkemHybrids.test_each_hybrid (@noble/post-quantum server); "
        "helper/crypto/tests/mlkem_test.cpp, hybrid_test.cpp",
    ("kex", "mlkem1024nistp384-sha384"): "tests/integration/test_kex_scripted_frames.py "
        "MlkemHybrids.test_each_hybrid; helper/crypto/tests/mlkem_test.cpp, hybrid_test.cpp",
    ("kex", "mlkem768nistp256-sha256"): "tests/integration/test_kex_scripted_frames.py "
        "MlkemHybrids.test_each_hybrid; helper/crypto/tests/mlkem_test.cpp, hybrid_test.cpp",
    ("cipher", "3des-ctr"): CIPHER_VECTORS + "; helper/crypto/tests/des_test.cpp, "
        "legacy_catalogue_test.cpp",
    ("cipher", "des-cbc"): CIPHER_VECTORS + "; helper/crypto/tests/des_test.cpp "
        "(NIST answers, pycryptodome)",
    ("cipher", "des-cbc@ssh.com"): CIPHER_VECTORS + "; helper/crypto/tests/des_test.cpp",
    ("cipher", "blowfish-ctr"): CIPHER_VECTORS + "; helper/crypto/tests/blowfish_test.cpp, "
        "legacy_catalogue_test.cpp",
    ("cipher", "rijndael-cbc@lysator.liu.se"): CIPHER_VECTORS + " (AES-256 CBC under "
        "another name, which the aes256-cbc line carries)",
}
# Not a name of its own in the KEXINIT: listed for completeness.
EXTRA_LISTED = [
    ("mac", "hmac-sha1, hmac-sha1-96 (16-byte key, BugHMAC)",
     "helper/crypto/tests/mac_test.cpp MacCatalogue (bug-compatible rows); "
     "helper/ssh/tests/transport_test.cpp Transport.KexinitForServerWithHmacBug"),
]


def gss_name(prefix):
    return prefix + GSS_SUFFIX


# --- helpers -----------------------------------------------------------------

def native_key(folder):
    """An Ed25519 login key in our native format, and its public line."""
    return sshd_peer.native_key(folder, comment="matrix-key")


def read_kexinit(lsock):
    """Accepts one connection, exchanges versions and returns the name lists
    of the client's (unencrypted) first KEXINIT."""
    conn, _ = lsock.accept()
    with conn:
        conn.settimeout(DEADLINE)
        conn.sendall(b"SSH-2.0-MatrixProbe\r\n")
        buf = b""
        while b"\n" not in buf:
            chunk = conn.recv(4096)
            if not chunk:
                raise AssertionError("no version line")
            buf += chunk
        buf = buf.split(b"\n", 1)[1]
        while len(buf) < 4 or len(buf) < 4 + struct.unpack(">I", buf[:4])[0]:
            chunk = conn.recv(65536)
            if not chunk:
                raise AssertionError("connection ended inside the first packet")
            buf += chunk
        length, pad = struct.unpack(">IB", buf[:5])
        payload = buf[5:4 + length - pad]
    if payload[0] != 20:
        raise AssertionError("first packet is type %d, not KEXINIT" % payload[0])
    r = fd.Reader(payload[17:])
    return [[n for n in r.str().split(",") if n] for _ in range(10)]


class Session:
    """One session through the frames: host key accepted once, weak-method
    and Terrapin questions answered yes (and kept), `data` sent to the remote `cat`
    from a thread of its own while the output is read back."""

    def __init__(self, helper, settings, data, env=None, ca_record=None):
        self.settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "TryAgent": "0",
                         "UserName": USER, "NoPTY": "1", "RemoteCommand": "cat",
                         "SSH2DES": "1"}
        self.settings.update(settings)
        self.data = data
        self.d = fd.FrameDriver(helper, env=env, start=False)
        if ca_record:
            folder = os.path.join(self.d.zarvodir, "sshhostcas")
            os.mkdir(folder, 0o700)
            with open(os.path.join(folder, CA_NAME), "w") as f:
                f.write(ca_record)
        self.lock = threading.Lock()
        self.log, self.fatals, self.dialogs, self.hostkeys = [], [], [], 0
        self.out = hashlib.sha256()
        self.out_len = 0
        self.exit = None
        self.writer = None
        self.write_error = None

    def send(self, type_, payload=b""):
        with self.lock:
            self.d.send(type_, payload)

    def _write(self):
        try:
            for pos in range(0, len(self.data), 32768):
                self.send(fd.INPUT, self.data[pos:pos + 32768])
        except OSError as e:
            self.write_error = e

    def run(self):
        with self.d:
            self.d.start()
            self.d.expect(fd.HELLO)
            self.send(fd.OPEN, fd.settings_map(self.settings))
            deadline = time.monotonic() + DEADLINE
            eof_sent = False
            while self.exit is None:
                f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
                if f is None:
                    raise AssertionError("output ended without an exit frame")
                t, p = f
                if t == fd.EVENTLOG:
                    line = fd.decode_string(p)
                    self.log.append(line)
                    if line == "Started a shell/command" and self.writer is None:
                        self.writer = threading.Thread(target=self._write, daemon=True)
                        self.writer.start()
                elif t == fd.OUTPUT:
                    if p[0] == 0:
                        self.out.update(p[1:])
                        self.out_len += len(p) - 1
                    if self.writer and self.out_len >= len(self.data) and not eof_sent:
                        self.writer.join(DEADLINE)
                        self.send(fd.SPECIAL, fd.u32(SPECIAL_EOF) + fd.u32(0))
                        eof_sent = True
                elif t == fd.FATAL:
                    self.fatals.append(fd.decode_string(p))
                elif t == fd.HOSTKEY:
                    self.hostkeys += 1
                    self.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
                elif t == fd.DIALOG:
                    r = fd.Reader(p)
                    pid, _kind = r.u32(), r.byte()
                    texts = []
                    for _ in range(r.u32()):
                        r.byte()  # the item's kind
                        texts.append(r.str())
                    self.dialogs.append("Terrapin" if any("Terrapin" in x for x in texts)
                                        else "weak-method")
                    self.send(fd.DIALOG_REPLY, fd.u32(pid) + fd.boolean(True))
                elif t == fd.EXIT:
                    self.exit = fd.decode_exit(p)
        return self

    def check(self):
        """None, or why the session failed."""
        if self.fatals:
            return "fatal: %s" % "; ".join(self.fatals)
        if self.write_error:
            return "input failed: %s" % self.write_error
        if self.exit != (0, ""):
            return "exit %r" % (self.exit,)
        if self.out_len != len(self.data):
            return "read back %d of %d bytes" % (self.out_len, len(self.data))
        if self.out.hexdigest() != hashlib.sha256(self.data).hexdigest():
            return "bytes read back differ (SHA-256)"
        return None


class Result:
    def __init__(self, kind, name, peer):
        self.kind, self.name, self.peer = kind, name, peer
        self.status, self.detail, self.up, self.down = "FAIL", "", 0, 0

    def line(self):
        return "%-7s %-46s %-14s %-6s up %8d  down %8d  %s" % (
            self.kind, self.name, self.peer, self.status, self.up, self.down, self.detail)


# --- the run -----------------------------------------------------------------

class Matrix:
    def __init__(self, helper, size, only):
        self.helper = helper
        self.size = size
        self.only = only
        self.folder = tempfile.mkdtemp(prefix="vendrel-matrix-")
        os.chmod(self.folder, 0o755)
        self.keyfile, self.key_line = native_key(self.folder)
        self.kdc = None
        self.kdc_reason = ""
        self.ca_record = None
        self.host = {}
        self.data = os.urandom(size)
        self.asyncssh_reason = None
        self.gssapi_reason = None
        self.tiny_user = None
        self.tiny_reason = None

    def cleanup(self):
        if self.kdc:
            self.kdc.stop()
        if self.tiny_user:
            self.tiny_user.remove()
        shutil.rmtree(self.folder, ignore_errors=True)

    def prepare(self):
        self.host = sshd_peer.host_keys(self.folder)
        ca = os.path.join(self.folder, "ca")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ca], check=True,
                       timeout=DEADLINE)
        for kind, path in self.host.items():
            subprocess.run(["ssh-keygen", "-q", "-s", ca, "-I", "matrix-" + kind, "-h",
                            "-n", "127.0.0.1", path + ".pub"], check=True, timeout=DEADLINE)
        with open(ca + ".pub") as f:
            self.ca_record = "PublicKey=%s\nValidity=127.0.0.1\n" % f.read().split()[1]
        try:
            kdc_dir = os.path.join(self.folder, "krb5")
            os.mkdir(kdc_dir, 0o755)
            self.kdc = sshd_peer.Kdc(kdc_dir, user=USER)
        except unittest.SkipTest as e:
            self.kdc_reason = str(e)
        if subprocess.run(["/usr/bin/python3", "-c", "import asyncssh"], capture_output=True,
                          timeout=DEADLINE).returncode != 0:
            self.asyncssh_reason = "needs python3-asyncssh"
        if subprocess.run(["/usr/bin/python3", "-c", "import gssapi"], capture_output=True,
                          timeout=DEADLINE).returncode != 0:
            self.gssapi_reason = "asyncssh's GSSAPI needs python3-gssapi"
        with open(os.path.join(self.folder, "authorized_keys"), "w") as f:
            f.write(self.key_line + "\n")
        self.prepare_tinysshd()

    def prepare_tinysshd(self):
        """tinysshd logs in a user from ~/.ssh/authorized_keys: a test user
        of our own with our key there, and a host key folder."""
        if not os.path.exists(TINYSSHD):
            self.tiny_reason = "needs %s (tinysshd)" % TINYSSHD
            return
        try:
            self.tiny_user = sshd_peer.TestUser()
        except (unittest.SkipTest, subprocess.SubprocessError) as e:
            self.tiny_reason = "no test user for tinysshd: %s" % e
            return
        pw = pwd.getpwnam(self.tiny_user.name)
        ssh_dir = os.path.join(pw.pw_dir, ".ssh")
        os.makedirs(ssh_dir, 0o700, exist_ok=True)
        keys = os.path.join(ssh_dir, "authorized_keys")
        with open(keys, "w") as f:
            f.write(self.key_line + "\n")
        os.chmod(keys, 0o600)
        for path in (ssh_dir, keys):
            os.chown(path, pw.pw_uid, pw.pw_gid)
        self.tiny_keys = os.path.join(self.folder, "tinysshd-keys")
        subprocess.run([TINYSSHD + "-makekey", "-q", self.tiny_keys], check=True,
                       timeout=DEADLINE)

    def sshd(self, extra, keys, env=None):
        files = [self.host[k] for k in keys if k != "cert"]
        if "cert" in keys:
            extra += "".join("HostCertificate %s-cert.pub\n" % k for k in files)
        d = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nPrintMotd no\n"
                                 "PrintLastLog no\n" + extra, host_keys=files, env=env)
        d.authorize(self.key_line)
        return d

    def gss_sshd(self, extra):
        return self.sshd("GSSAPIAuthentication yes\nGSSAPIKeyExchange yes\n"
                         "GSSAPIStrictAcceptorCheck no\n" + extra, ("ed25519",),
                         env=self.kdc.env)

    # The catalogue, as our first KEXINIT carries it.
    def probe(self):
        """Our offer by kind, read from the KEXINIT a session sends to a
        listener that answers the version exchange and nothing more."""
        with socket.socket() as lsock:
            lsock.bind(("127.0.0.1", 0))
            lsock.listen(1)
            lsock.settimeout(DEADLINE)
            env = self.kdc.env if self.kdc else None
            s = Session(self.helper, {"PortNumber": str(lsock.getsockname()[1]),
                                      "Compression": "1"}, b"", env=env,
                        ca_record=self.ca_record)
            box = {}
            t = threading.Thread(target=lambda: box.update(lists=read_kexinit(lsock)),
                                 daemon=True)
            t.start()
            try:
                s.run()
            except AssertionError:
                pass  # the listener hangs up after the KEXINIT; only that matters here
            t.join(DEADLINE)
        if "lists" not in box:
            raise AssertionError("no KEXINIT from the probe session: %r" % s.log)
        kinds = {"kex": 0, "hostkey": 1, "cipher": 2, "mac": 4, "comp": 6}
        return {kind: [n for n in box["lists"][i] if n not in NOT_METHODS]
                for kind, i in kinds.items()}

    def wanted(self, kind, name, peer=""):
        return not self.only or self.only in "%s %s %s" % (kind, name, peer)

    def run_sshd_case(self, kind, name, extra, keys):
        r = Result(kind, name, "sshd 9.2")
        sshd = self.sshd(extra, keys)
        try:
            cert = "cert" in keys
            settings = {"PortNumber": str(sshd.port), "PublicKeyFile": self.keyfile}
            if kind == "comp":
                settings["Compression"] = "1" if name != "none" else "0"
            s = Session(self.helper, settings, self.data,
                        ca_record=self.ca_record if cert else None).run()
            self.finish_sshd(r, s, sshd, kind, name)
            if cert and r.status == "PASS" and "Accepted certificate" not in s.log:
                r.status, r.detail = "FAIL", "certificate not accepted: %r" % s.log
        finally:
            sshd.cleanup()
        return r

    def run_gss_case(self, prefix):
        r = Result("kex", gss_name(prefix), "sshd 9.2+krb5")
        sshd = self.gss_sshd("GSSAPIKexAlgorithms %s\n" % prefix)
        try:
            s = Session(self.helper, {"PortNumber": str(sshd.port),
                                      "PublicKeyFile": self.keyfile}, self.data,
                        env=self.kdc.env).run()
            self.finish_sshd(r, s, sshd, "kex", gss_name(prefix))
            if r.status == "PASS" and "GSSAPI Key Exchange complete!" not in s.log:
                r.status, r.detail = "FAIL", "no GSSAPI key exchange: %r" % s.log
        finally:
            sshd.cleanup()
        return r

    def finish_sshd(self, r, s, sshd, kind, name):
        """Checks the session and what sshd says was negotiated."""
        r.up = len(self.data)
        r.down = s.out_len
        why = s.check()
        # sshd logs the choice before user authentication, and each of our
        # window adjustments before it sends what that one allowed; this waits
        # at most for its log reader to catch up.
        sshd.wait_for_log("kex: server->client cipher:")
        if why is None:
            with sshd.lock:
                sshd.lock.wait_for(lambda: sshd.log.count(b"rcvd adjust") >= 2, 30.0)
        log = sshd.log_text()
        chosen = {"kex": [], "hostkey": [], "cipher": [], "mac": [], "comp": []}
        for line in log.splitlines():
            if "kex: algorithm: " in line:
                chosen["kex"].append(line.split("kex: algorithm: ")[1].split()[0])
            elif "kex: host key algorithm: " in line:
                chosen["hostkey"].append(line.split("kex: host key algorithm: ")[1].split()[0])
            elif "->" in line and " cipher: " in line and "kex: " in line:
                w = line.split()
                chosen["cipher"].append(w[w.index("cipher:") + 1])
                chosen["mac"].append(w[w.index("MAC:") + 1])
                chosen["comp"].append(w[w.index("compression:") + 1])
        # After GSSAPI key exchange a plain one fetches the host key.
        got = chosen[kind][:1] if name.startswith("gss-") else chosen[kind]
        if why is None and (not got or set(got) != {name}):
            why = "sshd negotiated %s %r" % (kind, chosen[kind])
        ours_in = log.count("rcvd adjust")    # our window adjustments, seen by sshd
        theirs = log.count("sent adjust")     # sshd's to us
        if why is None and kind in ("cipher", "mac") and ours_in < 2:
            why = "only %d window adjustments from us" % ours_in
        r.status = "PASS" if why is None else "FAIL"
        r.detail = why or "adjusts %d/%d%s" % (theirs, ours_in, self.weak(s))

    @staticmethod
    def weak(s):
        return "".join(", %s question answered" % d for d in sorted(set(s.dialogs)))

    def run_asyncssh_case(self, kind, name, kex, cipher, mac, key_type, comp, ours, gss=False):
        r = Result(kind, name, "asyncssh+krb5" if gss else "asyncssh 2.10")
        folder = tempfile.mkdtemp(prefix="case-", dir=self.folder)
        env = self.kdc.env if gss else None
        proc = subprocess.Popen(["/usr/bin/python3", SHELL_PEER, folder,
                                 os.path.join(self.folder, "authorized_keys"), comp, kex, cipher,
                                 mac, key_type, "127.0.0.1" if gss else "-"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        try:
            line = proc.stdout.readline()
            if not line.startswith("PORT "):
                r.detail = "asyncssh peer did not start: %s" % proc.stderr.read()[-500:]
                return r
            settings = {"PortNumber": line.split()[1], "PublicKeyFile": self.keyfile,
                        "Compression": "1" if comp != "none" else "0"}
            s = Session(self.helper, settings, self.data, env=env).run()
            r.up, r.down = len(self.data), s.out_len
            why = s.check()
            for line in [ours] + (["GSSAPI Key Exchange complete!"] if gss else []):
                if why is None and not any(line in l for l in s.log):
                    why = "our log does not show %r" % line
            if why is None and kind == "comp" and any("delayed" in l for l in s.log):
                why = "delayed compression negotiated"
            r.status = "PASS" if why is None else "FAIL"
            r.detail = why or "single-method server%s" % self.weak(s)
        finally:
            proc.kill()
            proc.wait(DEADLINE)
            proc.stdout.close()
            proc.stderr.close()
        return r

    def run_tinysshd_case(self, kind, name, options, ours):
        """tinysshd for one connection on a listener of ours, as inetd runs it."""
        r = Result(kind, name, "tinysshd")
        with socket.socket() as lsock:
            lsock.bind(("127.0.0.1", 0))
            lsock.listen(1)
            lsock.settimeout(DEADLINE)
            box = {}

            def serve():
                conn, _ = lsock.accept()
                with conn:
                    box["proc"] = subprocess.Popen([TINYSSHD, "-v"] + options + [self.tiny_keys],
                                                   stdin=conn, stdout=conn,
                                                   stderr=subprocess.PIPE)
                box["log"] = box["proc"].communicate(timeout=DEADLINE)[1].decode(errors="replace")

            t = threading.Thread(target=serve, daemon=True)
            t.start()
            try:
                s = Session(self.helper, {"PortNumber": str(lsock.getsockname()[1]),
                                          "PublicKeyFile": self.keyfile,
                                          "UserName": self.tiny_user.name}, self.data).run()
            finally:
                t.join(DEADLINE)
                if "proc" in box and box["proc"].poll() is None:
                    box["proc"].kill()
                    box["proc"].wait(DEADLINE)
        r.up, r.down = len(self.data), s.out_len
        why = s.check()
        if why is None and not any(ours in l for l in s.log):
            why = "our log does not show %r" % ours
        if why is None and "accepted" not in box.get("log", ""):
            why = "tinysshd did not log the key in: %r" % box.get("log", "")[-300:]
        r.status = "PASS" if why is None else "FAIL"
        r.detail = why or "its whole list%s" % self.weak(s)
        return r

    def cases(self):
        """(kind, name, peer label, callable or None for skipped, skip reason)."""
        out = []
        for kind in KINDS:
            for name, extra, keys in SSHD_CASES[kind]:
                out.append((kind, name, "sshd 9.2",
                            lambda k=kind, n=name, e=extra, h=keys: self.run_sshd_case(k, n, e, h),
                            None))
        for prefix in GSS_SSHD:
            out.append(("kex", gss_name(prefix), "sshd 9.2+krb5",
                        None if self.kdc is None else (lambda p=prefix: self.run_gss_case(p)),
                        "no Kerberos realm: " + self.kdc_reason))
        for row in ASYNCSSH_CASES:
            run = None if self.asyncssh_reason else (lambda a=row: self.run_asyncssh_case(*a))
            out.append((row[0], row[1], "asyncssh 2.10", run, self.asyncssh_reason))
        reason = (self.asyncssh_reason or self.gssapi_reason
                  or (self.kdc is None and "no Kerberos realm: " + self.kdc_reason))
        rows = [("kex", gss_name(prefix), prefix[:-1], "-", "-", "ssh-ed25519", "none", ours,
                 True) for prefix, ours in GSS_ASYNCSSH]
        # A server with no host key at all: "null", vouched for by GSSAPI alone.
        rows.append(("hostkey", "null", "gss-curve25519-sha256", "-", "-", "null", "none",
                     "No fallback host key available", True))
        for row in rows:
            out.append((row[0], row[1], "asyncssh+krb5",
                        None if reason else (lambda a=row: self.run_asyncssh_case(*a)), reason))
        for row in TINYSSHD_CASES:
            out.append((row[0], row[1], "tinysshd",
                        None if self.tiny_reason else (lambda a=row: self.run_tinysshd_case(*a)),
                        self.tiny_reason))
        return out

    def catalogue_errors(self, offered, cases):
        """Names we offer with no line, and lines naming nothing we offer."""
        lined = {(k, n) for k, n, _, _, _ in cases} | set(NO_PEER)
        errors = []
        for kind in KINDS:
            for name in offered[kind]:
                if (kind, name) not in lined:
                    errors.append("catalogue: %s %s is offered but has no matrix line"
                                  % (kind, name))
        have = {(k, n) for k in KINDS for n in offered[k]}
        for kind, name in sorted(lined - have):
            # GSSAPI methods are offered only when a ticket could be had.
            if name.startswith("gss-") and self.kdc is None:
                continue
            errors.append("catalogue: the matrix line %s %s names nothing we offer"
                          % (kind, name))
        return errors


def run_case(kind, name, peer, run):
    """The case's result; a skip or an error inside it becomes its line."""
    try:
        return run()
    except unittest.SkipTest as e:
        r = Result(kind, name, peer)
        r.status, r.detail = "SKIP", str(e)
    except Exception as e:  # one broken case must not hide the others
        r = Result(kind, name, peer)
        r.detail = "%s: %s" % (type(e).__name__, str(e)[:400])
    return r


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("helper", nargs="?", help="path to vendrel-session")
    ap.add_argument("--bin", help="folder holding vendrel-session (e.g. build/default/bin)")
    ap.add_argument("--size", type=int, default=1 << 20, help="bytes each way per case")
    ap.add_argument("--jobs", type=int, default=8, help="cases run at once")
    ap.add_argument("--only", help="run only the cases whose kind, name or peer holds this text")
    args = ap.parse_args(argv)
    helper = args.helper or (args.bin and os.path.join(args.bin, "vendrel-session"))
    if not helper or not os.access(helper, os.X_OK):
        ap.error("give the path to vendrel-session or --bin DIR")

    if not os.path.exists(sshd_peer.SSHD):
        print("SKIP: needs %s (openssh-server)" % sshd_peer.SSHD)
        return SKIP
    started = time.monotonic()
    m = Matrix(helper, args.size, args.only)
    try:
        try:
            m.prepare()
            offered = m.probe()
        except unittest.SkipTest as e:
            print("SKIP: %s" % e)
            return SKIP
        cases = m.cases()
        errors = m.catalogue_errors(offered, cases)
        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = []
            for kind, name, peer, run, reason in cases:
                if not m.wanted(kind, name, peer):
                    continue
                if run is None:
                    r = Result(kind, name, peer)
                    r.status, r.detail = "SKIP", reason
                    results.append(r)
                else:
                    futures.append(pool.submit(run_case, kind, name, peer, run))
            results += [f.result() for f in futures]
        order = {k: i for i, k in enumerate(KINDS)}
        results.sort(key=lambda r: (order.get(r.kind, 9), r.peer, r.name))
        print("Interoperability matrix: %d bytes each way per case" % args.size)
        for r in results:
            print(r.line())
        listed = [(k, n, why) for (k, n), why in sorted(NO_PEER.items(),
                                                        key=lambda i: (order[i[0][0]], i[0][1]))
                  if m.wanted(k, n)] + [e for e in EXTRA_LISTED if m.wanted(e[0], e[1])]
        for kind, name, why in listed:
            print("%-7s %-46s %-14s %-6s %s" % (kind, name, "no peer", "LISTED", why))
        for e in errors:
            print(e)
        count = lambda st: sum(1 for r in results if r.status == st)
        failed = count("FAIL")
        print("Summary: %d cases, %d passed, %d failed, %d skipped; %d methods without a "
              "peer on Debian 12 listed; %d catalogue errors; %.0f s"
              % (len(results), count("PASS"), failed, count("SKIP"), len(listed), len(errors),
                 time.monotonic() - started))
        return 1 if failed or errors else 0
    finally:
        m.cleanup()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
