"""A scriptable SSH protocol 1.5 server for the integration tests, written
from the published protocol description: packets with random padding and
a CRC-32, the double RSA-encrypted session key, the three SSH-1 ciphers
(single DES, triple DES as three CBC chains, Blowfish with little-endian
words), RSA, password, TIS and CryptoCard authentication, zlib
compression, the pty request and a toy shell; the X11, agent and remote
port forwarding requests and the channels of the forwardings (opened by
either side, closed by both sides' CLOSE and CLOSE_CONFIRMATION).

Cryptography from python3-pycryptodome (DES, triple DES, Blowfish),
python3-cryptography (RSA) and python3-crcmod (the CRC). It serves one
connection on 127.0.0.1 in a thread and records what the client sent.
"""

import hashlib
import os
import socket
import struct
import threading
import zlib

import crcmod
from Cryptodome.Cipher import DES, Blowfish
from cryptography.hazmat.primitives.asymmetric import padding, rsa

DEADLINE = 20.0

# Message numbers.
DISCONNECT, SMSG_PUBLIC_KEY, CMSG_SESSION_KEY, CMSG_USER = 1, 2, 3, 4
CMSG_AUTH_RSA, SMSG_AUTH_RSA_CHALLENGE, CMSG_AUTH_RSA_RESPONSE = 6, 7, 8
CMSG_AUTH_PASSWORD, CMSG_REQUEST_PTY, CMSG_WINDOW_SIZE = 9, 10, 11
CMSG_EXEC_SHELL, CMSG_EXEC_CMD, SMSG_SUCCESS, SMSG_FAILURE = 12, 13, 14, 15
CMSG_STDIN_DATA, SMSG_STDOUT_DATA, SMSG_STDERR_DATA, CMSG_EOF = 16, 17, 18, 19
SMSG_EXIT_STATUS = 20
SMSG_X11_OPEN, MSG_PORT_OPEN, SMSG_AGENT_OPEN = 27, 29, 31
MSG_CHANNEL_OPEN_CONFIRMATION, MSG_CHANNEL_OPEN_FAILURE, MSG_CHANNEL_DATA = 21, 22, 23
MSG_CHANNEL_CLOSE, MSG_CHANNEL_CLOSE_CONFIRMATION = 24, 25
CMSG_PORT_FORWARD_REQUEST, CMSG_AGENT_REQUEST_FORWARDING = 28, 30
CMSG_X11_REQUEST_FORWARDING = 34
PROTOFLAG_SCREEN_NUMBER = 1
MSG_IGNORE, CMSG_EXIT_CONFIRMATION, MSG_DEBUG = 32, 33, 36
CMSG_REQUEST_COMPRESSION = 37
CMSG_AUTH_TIS, SMSG_AUTH_TIS_CHALLENGE, CMSG_AUTH_TIS_RESPONSE = 39, 40, 41
CMSG_AUTH_CCARD, SMSG_AUTH_CCARD_CHALLENGE, CMSG_AUTH_CCARD_RESPONSE = 70, 71, 72

CIPHER_DES, CIPHER_3DES, CIPHER_BLOWFISH = 2, 3, 6
AUTH_RSA, AUTH_PASSWORD, AUTH_TIS, AUTH_CCARD = 1 << 2, 1 << 3, 1 << 5, 1 << 16

# CRC-32 over the reflected polynomial, register starting at 0, no final XOR.
crc32_ssh1 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=True, xorOut=0)


class Disconnected(Exception):
    pass


# -- wire forms -------------------------------------------------------------

def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def sstring(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def mp1(value):
    """An SSH-1 multiple-precision integer: bit count, then the bytes."""
    bits = value.bit_length()
    return struct.pack(">H", bits) + value.to_bytes((bits + 7) // 8, "big")


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short packet")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def byte(self):
        return self.take(1)[0]

    def string(self):
        return self.take(self.u32())

    def mp1(self):
        bits = struct.unpack(">H", self.take(2))[0]
        return int.from_bytes(self.take((bits + 7) // 8), "big")

    def rest(self):
        return self.take(len(self.data) - self.pos)


def plain_packet(type_, payload):
    """A packet before encryption starts (all-zero padding)."""
    body = bytes([type_]) + payload
    length = len(body) + 4
    data = bytes(8 - length % 8) + body
    return u32(length) + data + u32(crc32_ssh1(data))


# -- the three ciphers ------------------------------------------------------

class _Cbc:
    """One direction of an SSH-1 cipher; IVs start at zero."""

    def __init__(self, number, key, encrypt):
        iv = bytes(8)
        self.number = number
        if number == CIPHER_DES:
            self.stages = [(DES.new(key[:8], DES.MODE_CBC, iv), encrypt)]
        elif number == CIPHER_3DES:
            k = [key[0:8], key[8:16], key[16:24]]
            # Outgoing: encrypt, decrypt, encrypt, each its own CBC chain;
            # incoming the reverse.
            order = [(0, True), (1, False), (2, True)] if encrypt else \
                [(2, False), (1, True), (0, False)]
            self.stages = [(DES.new(k[i], DES.MODE_CBC, iv), e) for i, e in order]
        elif number == CIPHER_BLOWFISH:
            self.stages = [(Blowfish.new(key[:32], Blowfish.MODE_CBC, iv), encrypt)]
        else:
            raise ValueError("cipher %d" % number)

    @staticmethod
    def _swap_words(data):
        # SSH-1 Blowfish reads each 32-bit half of a block least significant
        # byte first.
        out = bytearray(data)
        for i in range(0, len(out), 4):
            out[i:i + 4] = out[i:i + 4][::-1]
        return bytes(out)

    def run(self, data):
        swap = self.number == CIPHER_BLOWFISH
        if swap:
            data = self._swap_words(data)
        for c, enc in self.stages:
            data = c.encrypt(data) if enc else c.decrypt(data)
        return self._swap_words(data) if swap else data


# -- the server -------------------------------------------------------------

def make_rsa(bits):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def rsa_numbers(key):
    pub = key.public_key().public_numbers()
    return pub.e, pub.n


class Ssh1Server(threading.Thread):
    """Options (keyword arguments):
      ciphers: the cipher numbers offered (default 3DES and Blowfish)
      auths: the authentication mask (default password)
      password, tis_answer, ccard_answer: what is accepted
      rsa_user_key: a public (e, n) accepted for RSA authentication
      trivial: the user name alone is enough
      refuse_pty, refuse_compression: answer FAILURE
      version: the software version after "SSH-1.5-"
      script: callable(server) run once the session has started, or None
        for the toy shell
      before_keys: raw bytes sent after the version line and before the
        public key packet
      protoflags: the server's protocol flags
      refuse_forward_ports: remote forwarding ports answered with FAILURE
    The forwarding requests are recorded in x11_request (protocol, data,
    screen or None), agent_requested and port_forwards (port, host, port).
    """

    def __init__(self, **opts):
        super().__init__(daemon=True)
        self.opts = opts
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.sock.settimeout(DEADLINE)
        self.port = self.sock.getsockname()[1]
        self.host_key = opts.get("host_key") or HOST_KEY
        self.server_key = opts.get("server_key") or SERVER_KEY
        self.received = []      # (type, payload) in order, after decryption
        self.events = []        # what the server noticed, as texts
        self.error = None
        self.conn = None
        self.cin = self.cout = None
        self.x11_request = None
        self.agent_requested = False
        self.port_forwards = []
        self.channel_buffers = {}
        self.comp = self.decomp = None
        self.inbuf = b""
        self.client_version = None
        self.cipher = None
        self.session_id = None
        self.closed_cleanly = False
        self.passwords = []
        self.pty = None
        self.command = None
        self.start()

    # raw I/O

    def _recv_exact(self, n):
        while len(self.inbuf) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise Disconnected()
            self.inbuf += chunk
        out, self.inbuf = self.inbuf[:n], self.inbuf[n:]
        return out

    def send_raw(self, data):
        self.conn.sendall(data)

    def build_packet(self, type_, payload, pad_bytes=None):
        body = bytes([type_]) + payload
        if self.comp is not None:
            body = self.comp.compress(body) + self.comp.flush(zlib.Z_SYNC_FLUSH)
        length = len(body) + 4
        npad = 8 - length % 8
        pad = pad_bytes if pad_bytes is not None else os.urandom(npad)
        data = pad + body
        data += u32(crc32_ssh1(data))
        if self.cout is not None:
            data = self.cout.run(data)
        return u32(length) + data

    def send(self, type_, payload=b""):
        self.send_raw(self.build_packet(type_, payload))

    def recv(self):
        """The next packet that is not IGNORE or DEBUG."""
        while True:
            length = struct.unpack(">I", self._recv_exact(4))[0]
            if length < 5 or length > 262144:
                raise ValueError("bad length %d" % length)
            npad = 8 - length % 8
            data = self._recv_exact(length + npad)
            if self.cin is not None:
                data = self.cin.run(data)
            if crc32_ssh1(data[:-4]) != struct.unpack(">I", data[-4:])[0]:
                raise ValueError("bad CRC")
            body = data[npad:-4]
            if self.decomp is not None:
                body = self.decomp.decompress(body)
            type_, payload = body[0], body[1:]
            self.received.append((type_, payload))
            if type_ not in (MSG_IGNORE, MSG_DEBUG):
                return type_, Reader(payload)

    def expect(self, want):
        type_, r = self.recv()
        if type_ != want:
            raise ValueError("expected %d, got %d" % (want, type_))
        return r

    # the protocol

    def run(self):
        try:
            self.conn, _ = self.sock.accept()
        except OSError:
            return
        try:
            with self.conn:
                self.conn.settimeout(DEADLINE)
                self.serve()
        except Disconnected:
            pass
        except Exception as e:  # reported to the test through .error
            self.error = repr(e)
        finally:
            self.sock.close()

    def serve(self):
        o = self.opts
        self.send_raw(b"SSH-1.5-%s\n" % o.get("version", "PyTest_1").encode())
        line = b""
        while not line.endswith(b"\n"):
            line += self._recv_exact(1)
        self.client_version = line.rstrip(b"\r\n").decode()
        if o.get("before_keys"):
            self.send_raw(o["before_keys"])
        if o.get("stop_after_version"):
            self._drain()
            return

        cookie = os.urandom(8)
        se, sn = rsa_numbers(self.server_key)
        he, hn = rsa_numbers(self.host_key)
        ciphers = o.get("ciphers", [CIPHER_3DES, CIPHER_BLOWFISH])
        mask = sum(1 << c for c in ciphers)
        auths = o.get("auths", AUTH_PASSWORD)
        self.send(SMSG_PUBLIC_KEY, cookie
                  + u32(self.server_key.key_size) + mp1(se) + mp1(sn)
                  + u32(self.host_key.key_size) + mp1(he) + mp1(hn)
                  + u32(o.get("protoflags", 0)) + u32(mask) + u32(auths))
        self.session_id = hashlib.md5(
            hn.to_bytes((hn.bit_length() + 7) // 8, "big")
            + sn.to_bytes((sn.bit_length() + 7) // 8, "big") + cookie).digest()

        r = self.expect(CMSG_SESSION_KEY)
        self.cipher = r.byte()
        if r.take(8) != cookie:
            raise ValueError("cookie changed")
        encrypted = r.mp1()
        self.client_protoflags = r.u32()
        if self.cipher not in ciphers:
            raise ValueError("cipher %d not offered" % self.cipher)
        # Undo the outer encryption (the larger key) first.
        big, small = (self.host_key, self.server_key) \
            if hn > sn else (self.server_key, self.host_key)
        inner = big.decrypt(encrypted.to_bytes(big.key_size // 8, "big"), padding.PKCS1v15())
        key = bytearray(small.decrypt(inner, padding.PKCS1v15()))
        for i in range(16):
            key[i] ^= self.session_id[i]
        key = bytes(key)
        self.cin = _Cbc(self.cipher, key, encrypt=False)
        self.cout = _Cbc(self.cipher, key, encrypt=True)
        if o.get("after_cipher"):
            o["after_cipher"](self)
            return
        self.send(SMSG_SUCCESS)

        self.user = self.expect(CMSG_USER).string().decode()
        if o.get("trivial"):
            self.send(SMSG_SUCCESS)
        else:
            self.send(SMSG_FAILURE)
            self.authenticate(auths)
        self.events.append("authenticated")
        self.prepare()

    def authenticate(self, auths):
        o = self.opts
        pending = None
        while True:
            type_, r = pending or self.recv()
            pending = None
            if type_ == CMSG_AUTH_PASSWORD and auths & AUTH_PASSWORD:
                pw = r.string()
                self.passwords.append(pw)
                if pw.split(b"\0")[0].decode(errors="replace") == o.get("password"):
                    self.send(SMSG_SUCCESS)
                    return
                self.send(SMSG_FAILURE)
            elif type_ == CMSG_AUTH_RSA and auths & AUTH_RSA:
                n = r.mp1()
                want = o.get("rsa_user_key")
                if not want or want[1] != n:
                    self.send(SMSG_FAILURE)
                    continue
                challenge = os.urandom(32)
                pub = rsa.RSAPublicNumbers(want[0], want[1]).public_key()
                c = int.from_bytes(pub.encrypt(challenge, padding.PKCS1v15()), "big")
                self.send(SMSG_AUTH_RSA_CHALLENGE, mp1(c))
                type_, r = self.recv()
                if type_ != CMSG_AUTH_RSA_RESPONSE:
                    # Left unanswered: the packet is the next request.
                    self.events.append("rsa unanswered")
                    pending = (type_, r)
                    continue
                resp = r.take(16)
                if resp == hashlib.md5(challenge + self.session_id).digest():
                    self.events.append("rsa accepted")
                    self.send(SMSG_SUCCESS)
                    return
                self.send(SMSG_FAILURE)
            elif type_ in (CMSG_AUTH_TIS, CMSG_AUTH_CCARD):
                tis = type_ == CMSG_AUTH_TIS
                if not auths & (AUTH_TIS if tis else AUTH_CCARD):
                    self.send(SMSG_FAILURE)
                    continue
                self.send(SMSG_AUTH_TIS_CHALLENGE if tis else SMSG_AUTH_CCARD_CHALLENGE,
                          sstring(o.get("challenge", "Challenge 1234")))
                answer = self.expect(CMSG_AUTH_TIS_RESPONSE if tis
                                     else CMSG_AUTH_CCARD_RESPONSE).string().decode()
                self.events.append(("tis " if tis else "ccard ") + answer)
                ok = answer == o.get("tis_answer" if tis else "ccard_answer")
                self.send(SMSG_SUCCESS if ok else SMSG_FAILURE)
                if ok:
                    return
            else:
                self.send(SMSG_FAILURE)

    def prepare(self):
        """The preparatory phase up to the shell or command."""
        o = self.opts
        while True:
            type_, r = self.recv()
            if type_ == CMSG_REQUEST_COMPRESSION:
                self.compression_level = r.u32()
                if o.get("refuse_compression"):
                    self.send(SMSG_FAILURE)
                else:
                    self.send(SMSG_SUCCESS)
                    self.comp = zlib.compressobj(6)
                    self.decomp = zlib.decompressobj()
                    self.events.append("compression")
            elif type_ == CMSG_REQUEST_PTY:
                self.pty = (r.string().decode(), r.u32(), r.u32(), r.u32(), r.u32(), r.rest())
                self.send(SMSG_FAILURE if o.get("refuse_pty") else SMSG_SUCCESS)
            elif type_ == CMSG_X11_REQUEST_FORWARDING:
                proto, data = r.string().decode(), r.string().decode()
                screen = r.u32() if o.get("protoflags", 0) & PROTOFLAG_SCREEN_NUMBER else None
                if r.rest():
                    raise ValueError("X11 request longer than the flags allow")
                self.x11_request = (proto, data, screen)
                self.send(SMSG_SUCCESS)
            elif type_ == CMSG_AGENT_REQUEST_FORWARDING:
                self.agent_requested = True
                self.send(SMSG_SUCCESS)
            elif type_ == CMSG_PORT_FORWARD_REQUEST:
                fwd = (r.u32(), r.string().decode(), r.u32())
                self.port_forwards.append(fwd)
                self.send(SMSG_FAILURE if fwd[0] in o.get("refuse_forward_ports", ())
                          else SMSG_SUCCESS)
            elif type_ == CMSG_EXEC_SHELL:
                self.command = None
                break
            elif type_ == CMSG_EXEC_CMD:
                self.command = r.string().decode()
                break
            else:
                self.send(SMSG_FAILURE)
        self.events.append("session")
        if o.get("script"):
            o["script"](self)
        else:
            self.toy_shell()

    def toy_shell(self):
        """Echoes each typed line; "exit N" ends with status N, "err X"
        writes X to standard error. A command runs as one such line."""
        if self.command is not None:
            self.run_line(self.command)
            return
        self.send(SMSG_STDOUT_DATA, sstring("toy$ "))
        line = b""
        while True:
            type_, r = self.recv()
            if type_ == CMSG_WINDOW_SIZE:
                self.events.append("window %d %d" % (r.u32(), r.u32()))
                continue
            if type_ == CMSG_EOF:
                self.events.append("eof")
                self.finish(0)
                return
            if type_ != CMSG_STDIN_DATA:
                raise ValueError("unexpected %d in session" % type_)
            line += r.string()
            while b"\r" in line or b"\n" in line:
                cut = min(i for i in (line.find(b"\r"), line.find(b"\n")) if i >= 0)
                cmd, line = line[:cut].decode(), line[cut + 1:]
                if self.run_line(cmd):
                    return
                self.send(SMSG_STDOUT_DATA, sstring("toy$ "))

    def run_line(self, cmd):
        if cmd.startswith("exit "):
            self.finish(int(cmd[5:]))
            return True
        if cmd.startswith("err "):
            self.send(SMSG_STDERR_DATA, sstring(cmd[4:] + "\r\n"))
        else:
            self.send(SMSG_STDOUT_DATA, sstring("said: " + cmd + "\r\n"))
        if self.command is not None:
            self.finish(0)
            return True
        return False

    # channels of the forwardings, for scripts

    def open_channel(self, type_, server_id, payload=b""):
        """Opens a channel towards the client: its id, or None if refused."""
        self.send(type_, u32(server_id) + payload)
        t, r = self.recv()
        if t == MSG_CHANNEL_OPEN_FAILURE and r.u32() == server_id:
            return None
        if t != MSG_CHANNEL_OPEN_CONFIRMATION or r.u32() != server_id:
            raise ValueError("expected the open's answer for %d, got %d" % (server_id, t))
        return r.u32()

    def channel_read(self, server_id, n):
        """The next n bytes of CHANNEL_DATA addressed to server_id (what
        comes beyond them is kept for the next read)."""
        data = self.channel_buffers.pop(server_id, b"")
        while len(data) < n:
            r = self.expect(MSG_CHANNEL_DATA)
            if r.u32() != server_id:
                raise ValueError("data for another channel")
            data += r.string()
        if len(data) > n:
            self.channel_buffers[server_id] = data[n:]
        return data[:n]

    def close_channel(self, client_id, server_id):
        """Sends CLOSE, confirms the client's CLOSE and waits for its
        confirmation; returns the data that came meanwhile."""
        self.send(MSG_CHANNEL_CLOSE, u32(client_id))
        data, got_close, got_conf = self.channel_buffers.pop(server_id, b""), False, False
        while not (got_close and got_conf):
            t, r = self.recv()
            if t not in (MSG_CHANNEL_DATA, MSG_CHANNEL_CLOSE, MSG_CHANNEL_CLOSE_CONFIRMATION) \
                    or r.u32() != server_id:
                raise ValueError("unexpected %d while closing %d" % (t, server_id))
            if t == MSG_CHANNEL_DATA:
                if got_close:
                    raise ValueError("data after CLOSE")
                data += r.string()
            elif t == MSG_CHANNEL_CLOSE:
                if got_close:
                    raise ValueError("second CLOSE")
                got_close = True
                self.send(MSG_CHANNEL_CLOSE_CONFIRMATION, u32(client_id))
            else:
                if not got_close:
                    raise ValueError("CLOSE_CONFIRMATION before CLOSE")
                got_conf = True
        self.events.append("closed %d" % server_id)
        return data

    def finish(self, status):
        self.send(SMSG_EXIT_STATUS, u32(status))
        self.expect(CMSG_EXIT_CONFIRMATION)
        self.events.append("exit confirmed")
        self._drain()

    def _drain(self):
        try:
            while self.conn.recv(65536):
                pass
            self.closed_cleanly = True
        except OSError:
            pass


# One pair of keys for every test (generating RSA keys is slow).
HOST_KEY = make_rsa(1024)
SERVER_KEY = make_rsa(768)
