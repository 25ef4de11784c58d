"""Key exchanges against a small scripted SSH-2 server on loopback, for what
a real sshd never does: a packet ahead of the KEXINIT in strict-kex mode, a
higher-layer packet before NEWKEYS, AEAD ciphers with no common MAC, a
version string with the rekey bug; and the ML-KEM hybrids, which no peer in
Debian speaks. For those the server side is written here independently:
the KEM encapsulation by @noble/post-quantum (node, the ML-KEM oracle of the
unit tests), the curve, the host-key signature, the exchange hash and the
key derivation by python3-cryptography and hashlib. It checks our signature
path by completing the exchange, and our key derivation by decrypting and
authenticating our first encrypted packet (the service request).

Usage: test_kex_scripted_frames.py PATH_TO_VENDREL_SESSION ORACLE_DIR [unittest args]
(ORACLE_DIR holds mlkem_oracle.mjs and its installed node_modules.)
"""

import hashlib
import hmac
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "helper", "crypto", "tests"))
import framedriver as fd  # noqa: E402
import hybrid_oracle  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ed25519  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

HELPER = None
ORACLE_DIR = None
DEADLINE = 60.0
DISCONNECT, IGNORE, KEXINIT, NEWKEYS, ECDH_INIT, ECDH_REPLY = 1, 2, 20, 21, 30, 31
SERVER_VERSION = b"SSH-2.0-ScriptedPeer_1.0"
ANY = object()


def u32(n):
    return struct.pack(">I", n)


def string(b):
    return u32(len(b)) + (b.encode() if isinstance(b, str) else b)


def name_lists(payload):
    """The ten name-lists of a KEXINIT payload."""
    pos, out = 17, []
    for _ in range(10):
        (n,) = struct.unpack(">I", payload[pos:pos + 4])
        out.append(payload[pos + 4:pos + 4 + n].decode())
        pos += 4 + n
    return out


def kexinit(kex, hostkey="ssh-ed25519", cipher="aes128-ctr", mac="hmac-sha2-256"):
    lists = [kex, hostkey, cipher, cipher, mac, mac, "none", "none", "", ""]
    return (bytes([KEXINIT]) + os.urandom(16) + b"".join(string(x) for x in lists)
            + b"\0" + u32(0))


class Conn:
    """The server's end of one connection: plain packets, then, after
    set_incoming_keys, AES-CTR with HMAC-SHA-256 from the client."""

    def __init__(self, sock):
        self.sock, self.buf = sock, b""
        self.in_seq = 0
        self.decrypt = None

    def read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("client closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def version(self):
        while True:
            line = b""
            while not line.endswith(b"\n"):
                line += self.read(1)
            if line.startswith(b"SSH-"):
                return line.rstrip(b"\r\n")

    def send(self, payload):
        pad = 8 - (len(payload) + 5) % 8
        pad += 8 if pad < 4 else 0
        self.sock.sendall(u32(len(payload) + pad + 1) + bytes([pad]) + payload + os.urandom(pad))

    def recv(self):
        if self.decrypt is None:
            length, = struct.unpack(">I", self.read(4))
            body = self.read(length)
        else:
            first = self.decrypt.update(self.read(16))
            length, = struct.unpack(">I", first[:4])
            packet = first + self.decrypt.update(self.read(length + 4 - 16))
            tag = self.read(32)
            want = hmac.new(self.mac_key, u32(self.in_seq) + packet, hashlib.sha256).digest()
            if not hmac.compare_digest(tag, want):
                raise AssertionError("MAC of the client's packet %d does not verify" % self.in_seq)
            body = packet[4:]
        self.in_seq += 1
        return body[1:len(body) - body[0]]

    def set_incoming_keys(self, iv, key, mac_key):
        self.decrypt = Cipher(algorithms.AES(key), modes.CTR(iv)).decryptor()
        self.mac_key = mac_key


class ScriptedServer:
    """Accepts one connection and runs `script(conn, client_version)` on it
    in a thread; what the script returns or raises is kept."""

    def __init__(self, script, version=SERVER_VERSION):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.script, self.version = script, version
        self.result, self.error = None, None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.listener.settimeout(DEADLINE)
        try:
            sock, _ = self.listener.accept()
            sock.settimeout(DEADLINE)
            with sock:
                sock.sendall(self.version + b"\r\n")
                conn = Conn(sock)
                self.result = self.script(conn, conn.version())
        except Exception as e:  # reported by the test
            self.error = e
        finally:
            self.listener.close()


def run_client(port, settings=None):
    """Runs the helper against the port until it exits; returns (log, fatals)."""
    s = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(port)}
    s.update(settings or {})
    log, fatals = [], []
    with fd.FrameDriver(HELPER) as d:
        d.expect(fd.HELLO)
        d.send(fd.OPEN, fd.settings_map(s))
        deadline = time.monotonic() + DEADLINE
        while True:
            f = d.next_frame(max(0.0, deadline - time.monotonic()))
            if f is None:
                raise AssertionError("no exit frame; log %r" % log)
            t, p = f
            if t == fd.EVENTLOG:
                log.append(fd.decode_string(p))
            elif t == fd.FATAL:
                fatals.append(fd.decode_string(p))
            elif t == fd.HOSTKEY:
                d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
            elif t == fd.EXIT:
                return log, fatals


def first_packet_after(conn, sends):
    """Reads the client's KEXINIT, sends `sends`, returns the client's next
    packet type (None when it closed instead)."""
    assert conn.recv()[0] == KEXINIT
    for payload in sends:
        conn.send(payload)
    try:
        return conn.recv()[0]
    except EOFError:
        return None


class PreNewkeys(unittest.TestCase):
    CURVE = "curve25519-sha256"

    def exchange(self, sends, version=SERVER_VERSION):
        server = ScriptedServer(lambda c, v: first_packet_after(c, sends), version)
        log, fatals = run_client(server.port)
        server.thread.join(DEADLINE)
        self.assertIsNone(server.error)
        return server.result, log, fatals

    def test_table(self):
        strict = self.CURVE + ",kex-strict-s-v00@openssh.com"
        ignore = bytes([IGNORE]) + string(b"early")
        # (what the server sends after its version, the client's next packet or
        # None for none of the exchange, the fatal text)
        cases = [
            ([ignore, kexinit(strict)], None,
             "Received a packet before KEXINIT in strict-kex mode"),
            ([ignore, kexinit(self.CURVE)], ECDH_INIT, None),
            ([kexinit(strict)], ECDH_INIT, None),
            # Whether our key-exchange packet leaves before the error depends
            # on how the two packets arrive: not checked.
            ([kexinit(self.CURVE), bytes([94]) + u32(0) + string(b"x")], ANY,
             "Received premature higher-layer packet, type 94 (SSH2_MSG_CHANNEL_DATA)"),
            ([kexinit(self.CURVE, cipher="aes256-gcm@openssh.com", mac="hmac-none@example")],
             ECDH_INIT, None),
            # (strict, so that no Terrapin question comes up)
            ([kexinit(strict, cipher="chacha20-poly1305@openssh.com", mac="x@example")],
             ECDH_INIT, None),
            ([kexinit(self.CURVE, cipher="aes256-ctr", mac="hmac-none@example")], None,
             "Couldn't agree a client-to-server MAC (available: hmac-none@example)"),
        ]
        for i, (sends, next_type, fatal) in enumerate(cases):
            with self.subTest(case=i, fatal=fatal):
                got, log, fatals = self.exchange(sends)
                if next_type is None:  # no key-exchange packet: a DISCONNECT or the end
                    self.assertIn(got, (None, DISCONNECT), (log, fatals))
                elif next_type is not ANY:
                    self.assertEqual(got, next_type, (log, fatals))
                if fatal:
                    self.assertEqual(fatals[:1], [fatal], log)
                else:
                    self.assertFalse(any("KEXINIT" in f or "agree" in f for f in fatals), fatals)

    def test_rekey_bug_from_version(self):
        got, log, _ = self.exchange([kexinit(self.CURVE)], b"SSH-2.0-OpenSSH_2.5.2")
        self.assertEqual(got, ECDH_INIT)
        self.assertIn("We believe remote version has SSH-2 rekey bug", log)


def mpint(n):
    b = n.to_bytes(n.bit_length() // 8 + 1, "big") if n else b""
    return string(b)


class ServerNumbers(unittest.TestCase):
    """A group-exchange group and an RSA key-exchange key from the server are
    checked before any arithmetic uses them."""

    def test_unusable_group_or_key_is_a_protocol_error(self):
        even = (1 << 2047) + 2  # the right size, but even
        host = ed25519.Ed25519PrivateKey.generate().public_key().public_bytes(
            serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        k_s = string("ssh-ed25519") + string(host)
        rsa_even = string("ssh-rsa") + mpint(65537) + mpint(even)
        # (method, the client's packet we wait for, our reply, the fatal text)
        cases = [
            ("diffie-hellman-group-exchange-sha256", 34, bytes([31]) + mpint(even) + mpint(2),
             "Diffie-Hellman group from server is unusable: group modulus is even"),
            ("diffie-hellman-group-exchange-sha256", 34, bytes([31]) + mpint(0) + mpint(2),
             "Diffie-Hellman group from server is unusable: group modulus is even"),
            ("rsa2048-sha256", None, bytes([30]) + string(k_s) + string(rsa_even),
             "Unable to parse RSA public key packet"),
        ]
        for method, wait_for, reply, fatal in cases:
            with self.subTest(method=method, fatal=fatal):
                def script(conn, _version, wait_for=wait_for, reply=reply, method=method):
                    assert conn.recv()[0] == KEXINIT
                    conn.send(kexinit(method))
                    if wait_for is not None:
                        got = conn.recv()[0]
                        assert got == wait_for, got
                    conn.send(reply)
                    try:
                        return conn.recv()[0]
                    except EOFError:
                        return None
                server = ScriptedServer(script)
                log, fatals = run_client(server.port)
                server.thread.join(DEADLINE)
                self.assertIsNone(server.error, (log, fatals))
                self.assertIn(server.result, (None, DISCONNECT), (log, fatals))
                self.assertEqual(fatals, [fatal], log)


# name: (KEM parameter set, classical curve, hash)
MLKEM = {
    "mlkem768x25519-sha256": (768, "x25519", "sha256"),
    "mlkem768nistp256-sha256": (768, "p256", "sha256"),
    "mlkem1024nistp384-sha384": (1024, "p384", "sha384"),
}
EK_LEN = {768: 1184, 1024: 1568}


def encapsulate(level, ek):
    out = subprocess.run(["node", os.path.join(ORACLE_DIR, "mlkem_oracle.mjs")],
                         input="encaps %d %s %s\n" % (level, ek.hex(), os.urandom(32).hex()),
                         capture_output=True, text=True, check=True, timeout=DEADLINE,
                         cwd=ORACLE_DIR).stdout.split()
    return bytes.fromhex(out[0]), bytes.fromhex(out[1])


def mlkem_server(method):
    level, curve, hash_name = MLKEM[method]
    H = lambda data: hashlib.new(hash_name, data).digest()  # noqa: E731
    host = ed25519.Ed25519PrivateKey.generate()
    k_s = string("ssh-ed25519") + string(host.public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw))

    def script(conn, client_version):
        i_s = kexinit(method)
        conn.send(i_s)
        i_c = conn.recv()
        assert i_c[0] == KEXINIT and method in name_lists(i_c)[0].split(",")
        init = conn.recv()
        assert init[0] == ECDH_INIT
        q_c = init[5:5 + struct.unpack(">I", init[1:5])[0]]
        ek, client_pub = q_c[:EK_LEN[level]], q_c[EK_LEN[level]:]
        ct, k_pq = encapsulate(level, ek)
        priv = hybrid_oracle.keygen(curve)
        q_s = ct + bytes.fromhex(hybrid_oracle.pub_hex(curve, priv))
        k = string(H(k_pq + hybrid_oracle.agree(curve, priv, client_pub.hex())))
        h = H(string(client_version) + string(SERVER_VERSION) + string(i_c) + string(i_s)
              + string(k_s) + string(q_c) + string(q_s) + k)
        sig = string("ssh-ed25519") + string(host.sign(h))
        conn.send(bytes([ECDH_REPLY]) + string(k_s) + string(q_s) + string(sig))
        conn.send(bytes([NEWKEYS]))
        assert conn.recv()[0] == NEWKEYS

        def derive(letter, n):
            return H(k + h + letter + h)[:n]  # the first exchange: session id = h
        conn.set_incoming_keys(derive(b"A", 16), derive(b"C", 16), derive(b"E", 32))
        return conn.recv()

    return script


class MlkemHybrids(unittest.TestCase):
    def setUp(self):
        if not shutil.which("node") or not os.path.isdir(os.path.join(ORACLE_DIR or "",
                                                                      "node_modules")):
            self.skipTest("needs node and the ML-KEM oracle's node_modules (npm ci)")

    def test_each_hybrid(self):
        for method in MLKEM:
            with self.subTest(method=method):
                server = ScriptedServer(mlkem_server(method))
                log, fatals = run_client(server.port)
                server.thread.join(DEADLINE)
                self.assertIsNone(server.error, (log, fatals))
                # Our first encrypted packet decrypts and authenticates.
                self.assertEqual(server.result, b"\x05" + string("ssh-userauth"), log)
                self.assertTrue(any(l.startswith("Doing ML-KEM") for l in log), log)
                self.assertIn("Initialised AES-128 SDCTR (AES-NI accelerated) outbound "
                              "encryption", log)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_kex_scripted_frames.py PATH_TO_VENDREL_SESSION ORACLE_DIR [args]")
    HELPER = sys.argv.pop(1)
    ORACLE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
