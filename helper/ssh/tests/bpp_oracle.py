#!/usr/bin/python3
"""An independent SSH-2 binary packet protocol (RFC 4253, encrypt-then-MAC
as OpenSSH defines it, AES-GCM per RFC 5647, arcfour with RFC 4345's
discard, OpenSSH's chacha20-poly1305) over python3-cryptography and
Python's hmac.

Usage: bpp_oracle.py INFILE OUTFILE
Each input line is a JSON case:
  alg       "aes", "3des", "des", "blowfish", "arcfour" or "chacha20"
  mode      "ctr", "cbc", "gcm", "stream" (arcfour) or "ccp" (chacha20)
  block     the framing block size (padding unit, first block read)
  key, iv   hex (iv: 16 bytes; GCM uses the first 12, 8-byte block ciphers
            the first 8, the stream ciphers none)
  hash      "sha256", "sha512", "sha1", "md5" or null (GCM)
  mackey    hex; maclen: MAC bytes on the wire
  etm       bool
  wire      hex: packets from the framer under test, to open, starting at
            sequence number seq_open
  seal      list of hex payloads (type byte first) to seal, after pre_clear
            unencrypted packets (the last of them NEWKEYS), starting at
            sequence number seq_seal
Each output line is JSON: {"opened": [hex payloads], "sealed": hex}.
"""
import hmac
import json
import random
import struct
import sys
import warnings

warnings.simplefilter("ignore")  # TripleDES, Blowfish and ARC4 are deprecated

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402
from cryptography.hazmat.primitives.poly1305 import Poly1305  # noqa: E402


def block_algorithm(alg, key):
    if alg == "aes":
        return algorithms.AES(key)
    if alg == "3des":
        return algorithms.TripleDES(key)
    if alg == "des":
        return algorithms.TripleDES(key * 3)  # EDE with one key is DES
    if alg == "blowfish":
        return algorithms.Blowfish(key)
    raise SystemExit("unknown block cipher " + alg)


class Ctr:
    """SDCTR: the whole IV block is one big-endian counter."""

    def __init__(self, algorithm, iv):
        self.ecb = Cipher(algorithm, modes.ECB()).encryptor()
        self.n = len(iv)
        self.counter = int.from_bytes(iv, "big")
        self.stream = b""

    def update(self, data):
        while len(self.stream) < len(data):
            blocks = (len(data) - len(self.stream) + self.n - 1) // self.n
            ctrs = b"".join(((self.counter + i) % (1 << (8 * self.n))).to_bytes(self.n, "big")
                            for i in range(blocks))
            self.counter = (self.counter + blocks) % (1 << (8 * self.n))
            self.stream += self.ecb.update(ctrs)
        ks, self.stream = self.stream[:len(data)], self.stream[len(data):]
        return bytes(a ^ b for a, b in zip(data, ks))


def chacha(key, seq, block, data):
    nonce = block.to_bytes(8, "little") + (seq & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big")
    return Cipher(algorithms.ChaCha20(key, nonce), None).encryptor().update(data)


class Direction:
    def __init__(self, case, encrypt):
        self.mode = case["mode"]
        self.block = case["block"]
        self.key = bytes.fromhex(case["key"])
        iv = bytes.fromhex(case["iv"])
        self.hash = case["hash"]
        self.mackey = bytes.fromhex(case["mackey"])
        self.maclen = case["maclen"]
        self.etm = case["etm"]
        if self.mode == "gcm":
            self.fixed = iv[:4]
            self.counter = int.from_bytes(iv[4:12], "big")
        elif self.mode == "ccp":
            self.main, self.header = self.key[:32], self.key[32:64]
        elif self.mode == "stream":
            self.ctx = Cipher(algorithms.ARC4(self.key), None).encryptor()
            self.ctx.update(bytes(1536))
        else:
            algorithm = block_algorithm(case["alg"], self.key)
            iv = iv[:algorithm.block_size // 8]
            if self.mode == "cbc":
                c = Cipher(algorithm, modes.CBC(iv))
                self.ctx = c.encryptor() if encrypt else c.decryptor()
            else:
                self.ctx = Ctr(algorithm, iv)

    def ccp_tag(self, seq, data):
        polykey = chacha(self.main, seq, 0, bytes(32))
        return Poly1305.generate_tag(polykey, data)

    def mac(self, seq, data):
        return hmac.new(self.mackey, struct.pack(">I", seq & 0xFFFFFFFF) + data,
                        self.hash).digest()[:self.maclen]

    def nonce(self):
        n = self.fixed + self.counter.to_bytes(8, "big")
        self.counter = (self.counter + 1) % (1 << 64)
        return n


def open_all(case, wire):
    d = Direction(case, encrypt=False)
    seq = case["seq_open"]
    pos = 0
    out = []
    while pos < len(wire):
        if d.mode == "gcm":
            length = struct.unpack(">I", wire[pos:pos + 4])[0]
            ct = wire[pos + 4:pos + 4 + length + 16]
            pt = AESGCM(d.key).decrypt(d.nonce(), ct, wire[pos:pos + 4])
            packet = wire[pos:pos + 4] + pt
            pos += 4 + length + 16
        elif d.mode == "ccp":
            enclen = wire[pos:pos + 4]
            length = struct.unpack(">I", chacha(d.header, seq, 0, enclen))[0]
            enc = wire[pos + 4:pos + 4 + length]
            tag = wire[pos + 4 + length:pos + 4 + length + 16]
            if not hmac.compare_digest(tag, d.ccp_tag(seq, enclen + enc)):
                raise SystemExit("Poly1305 mismatch at seq %d" % seq)
            packet = struct.pack(">I", length) + chacha(d.main, seq, 1, enc)
            pos += 4 + length + 16
        elif d.etm:
            length = struct.unpack(">I", wire[pos:pos + 4])[0]
            enc = wire[pos + 4:pos + 4 + length]
            tag = wire[pos + 4 + length:pos + 4 + length + d.maclen]
            if not hmac.compare_digest(tag, d.mac(seq, wire[pos:pos + 4] + enc)):
                raise SystemExit("MAC mismatch at seq %d" % seq)
            packet = wire[pos:pos + 4] + d.ctx.update(enc)
            pos += 4 + length + d.maclen
        else:
            first = d.ctx.update(wire[pos:pos + d.block])
            length = struct.unpack(">I", first[:4])[0]
            rest = d.ctx.update(wire[pos + d.block:pos + 4 + length])
            packet = first + rest
            tag = wire[pos + 4 + length:pos + 4 + length + d.maclen]
            if not hmac.compare_digest(tag, d.mac(seq, packet)):
                raise SystemExit("MAC mismatch at seq %d" % seq)
            pos += 4 + length + d.maclen
        pad = packet[4]
        if pad < 4 or (len(packet) - (4 if d.etm else 0)) % d.block:
            raise SystemExit("bad padding at seq %d" % seq)
        out.append(packet[5:len(packet) - pad])
        seq += 1
    return out


def frame(payload, rng, aligned_from, block):
    pad = 4
    while (4 + 1 + len(payload) + pad - aligned_from) % block:
        pad += 1
    pad += block * rng.randint(0, 3)
    body = bytes([pad]) + payload + bytes(rng.getrandbits(8) for _ in range(pad))
    return struct.pack(">I", len(body)) + body


def seal_all(case, payloads, rng):
    out = b""
    for i in range(case["pre_clear"]):
        payload = bytes([21]) if i == case["pre_clear"] - 1 else bytes([2, 0, 0, 0, 1, 0x41])
        # Unencrypted packets align to 8.
        pad = 4
        while (5 + len(payload) + pad) % 8:
            pad += 1
        out += struct.pack(">IB", 1 + len(payload) + pad, pad) + payload + b"\0" * pad
    d = Direction(case, encrypt=True)
    seq = case["seq_seal"]
    for p in payloads:
        if d.mode == "gcm":
            packet = frame(p, rng, 4, d.block)
            ct = AESGCM(d.key).encrypt(d.nonce(), packet[4:], packet[:4])
            out += packet[:4] + ct
        elif d.mode == "ccp":
            packet = frame(p, rng, 4, d.block)
            enc = chacha(d.header, seq, 0, packet[:4]) + chacha(d.main, seq, 1, packet[4:])
            out += enc + d.ccp_tag(seq, enc)
        elif d.etm:
            packet = frame(p, rng, 4, d.block)
            enc = packet[:4] + d.ctx.update(packet[4:])
            out += enc + d.mac(seq, enc)
        else:
            packet = frame(p, rng, 0, d.block)
            out += d.ctx.update(packet) + d.mac(seq, packet)
        seq += 1
    return out


def main():
    rng = random.Random(1)
    with open(sys.argv[1]) as f, open(sys.argv[2], "w") as g:
        for line in f:
            case = json.loads(line)
            opened = open_all(case, bytes.fromhex(case["wire"]))
            sealed = seal_all(case, [bytes.fromhex(p) for p in case["seal"]], rng)
            g.write(json.dumps({"opened": [p.hex() for p in opened], "sealed": sealed.hex()})
                    + "\n")


main()
