#!/usr/bin/python3
"""An independent SSH-2 binary packet protocol (RFC 4253, encrypt-then-MAC
as OpenSSH defines it, AES-GCM per RFC 5647) over python3-cryptography and
Python's hmac.

Usage: bpp_oracle.py INFILE OUTFILE
Each input line is a JSON case:
  mode      "ctr", "cbc" or "gcm"
  key, iv   hex (iv: 16 bytes; GCM uses the first 12)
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

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

BLOCK = 16


class Direction:
    def __init__(self, case, encrypt):
        self.mode = case["mode"]
        self.key = bytes.fromhex(case["key"])
        iv = bytes.fromhex(case["iv"])
        self.hash = case["hash"]
        self.mackey = bytes.fromhex(case["mackey"])
        self.maclen = case["maclen"]
        self.etm = case["etm"]
        if self.mode == "gcm":
            self.fixed = iv[:4]
            self.counter = int.from_bytes(iv[4:12], "big")
        else:
            m = modes.CBC(iv) if self.mode == "cbc" else modes.CTR(iv)
            c = Cipher(algorithms.AES(self.key), m)
            self.ctx = c.encryptor() if encrypt else c.decryptor()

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
        elif d.etm:
            length = struct.unpack(">I", wire[pos:pos + 4])[0]
            enc = wire[pos + 4:pos + 4 + length]
            tag = wire[pos + 4 + length:pos + 4 + length + d.maclen]
            if not hmac.compare_digest(tag, d.mac(seq, wire[pos:pos + 4] + enc)):
                raise SystemExit("MAC mismatch at seq %d" % seq)
            packet = wire[pos:pos + 4] + d.ctx.update(enc)
            pos += 4 + length + d.maclen
        else:
            first = d.ctx.update(wire[pos:pos + BLOCK])
            length = struct.unpack(">I", first[:4])[0]
            rest = d.ctx.update(wire[pos + BLOCK:pos + 4 + length])
            packet = first + rest
            tag = wire[pos + 4 + length:pos + 4 + length + d.maclen]
            if not hmac.compare_digest(tag, d.mac(seq, packet)):
                raise SystemExit("MAC mismatch at seq %d" % seq)
            pos += 4 + length + d.maclen
        pad = packet[4]
        if pad < 4 or (len(packet) - (4 if d.etm or d.mode == "gcm" else 0)) % BLOCK:
            raise SystemExit("bad padding at seq %d" % seq)
        out.append(packet[5:len(packet) - pad])
        seq += 1
    return out


def frame(payload, rng, aligned_from):
    pad = 4
    while (4 + 1 + len(payload) + pad - aligned_from) % BLOCK:
        pad += 1
    pad += BLOCK * rng.randint(0, 3)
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
            packet = frame(p, rng, 4)
            ct = AESGCM(d.key).encrypt(d.nonce(), packet[4:], packet[:4])
            out += packet[:4] + ct
        elif d.etm:
            packet = frame(p, rng, 4)
            enc = packet[:4] + d.ctx.update(packet[4:])
            out += enc + d.mac(seq, enc)
        else:
            packet = frame(p, rng, 0)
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
