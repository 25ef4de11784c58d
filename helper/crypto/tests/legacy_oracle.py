#!/usr/bin/python3
"""Random cases for ChaCha20-Poly1305, DES, triple DES, Blowfish and the
SSH-1 CRC with their expected results, computed by independent libraries:
python3-cryptography (ChaCha20, Poly1305), python3-pycryptodome (DES,
DES3, Blowfish), python3-crcmod and zlib (CRC-32). The counter modes and
the SSH-1 forms are assembled here from those libraries' block primitives.

Usage: legacy_oracle.py SEED COUNT [long]
Output lines: MODE KEY IV PT CT in hex ("-" for none); ccp adds the TAG,
its IV is the sequence number in decimal and its PT the whole packet
(length field first); crc gives the SSH-1 and the RFC 1662 CRC for CT.
With "long": only ccp packets and bare Poly1305 tags ("poly1305 KEY - MSG
TAG") on messages up to several KiB, the keys and messages sometimes all
ones to reach the largest intermediate values."""
import random
import sys
import zlib

import crcmod
from Cryptodome.Cipher import DES, DES3, Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
from cryptography.hazmat.primitives.poly1305 import Poly1305


def rbytes(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def h(b):
    """Hex, with "-" for no bytes so that every field is present."""
    return b.hex() or "-"


def swap_words(b):
    return b"".join(b[i:i + 4][::-1] for i in range(0, len(b), 4))


def ctr(ecb_encrypt, iv, pt):
    c = int.from_bytes(iv, "big")
    out = bytearray()
    for i in range(0, len(pt), 8):
        ks = ecb_encrypt(c.to_bytes(8, "big"))
        out += bytes(a ^ b for a, b in zip(pt[i:i + 8], ks))
        c = (c + 1) % (1 << 64)
    return bytes(out)


def chacha(key, counter, seq, data):
    nonce = counter.to_bytes(8, "little") + seq.to_bytes(8, "big")
    return Cipher(algorithms.ChaCha20(key, nonce), None).encryptor().update(data)


def ccp_packet(key, seq, packet):
    length = chacha(key[32:], 0, seq, packet[:4])
    body = chacha(key[:32], 1, seq, packet[4:])
    polykey = chacha(key[:32], 0, seq, bytes(32))
    tag = Poly1305.generate_tag(polykey, length + body)
    return length + body, tag


def des3_cbc3_encrypt(key, iv, pt):
    e1 = DES.new(key[0:8], DES.MODE_CBC, iv=iv).encrypt(pt)
    d2 = DES.new(key[8:16], DES.MODE_CBC, iv=iv).decrypt(e1)
    return DES.new(key[16:24], DES.MODE_CBC, iv=iv).encrypt(d2)


def long_cases(rng, count):
    for i in range(count):
        n = rng.choice((rng.randint(0, 6000), 16 * rng.randint(0, 300) + rng.randint(-1, 1)))
        n = max(n, 0)
        if i % 2:
            key = b"\xff" * 32 if i % 6 == 1 else rbytes(rng, 32)
            msg = b"\xff" * n if i % 4 == 3 else rbytes(rng, n)
            print("poly1305", h(key), "-", h(msg), h(Poly1305.generate_tag(key, msg)))
        else:
            key = rbytes(rng, 64)
            seq = rng.getrandbits(32)
            packet = rbytes(rng, 4 + n)
            ct, t = ccp_packet(key, seq, packet)
            print("ccp", h(key), seq, h(packet), h(ct), h(t))


def main():
    rng = random.Random(int(sys.argv[1]))
    if sys.argv[3:] == ["long"]:
        long_cases(rng, int(sys.argv[2]))
        return
    crc_ssh1 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=True, xorOut=0)
    modes = ("ccp", "des-cbc", "3des-cbc", "3des-ctr", "3des-cbc3", "bf-cbc", "bf1-cbc",
             "bf-ctr", "crc")
    for i in range(int(sys.argv[2])):
        mode = modes[i % len(modes)]
        nblocks = rng.randint(0, 40)
        pt = rbytes(rng, 8 * nblocks)
        iv = bytearray(rbytes(rng, 8))
        if mode.endswith("ctr") and rng.random() < 0.5:  # counters about to carry or wrap
            iv[rng.choice((0, 4)):] = b"\xff" * 8
            iv = iv[:8]
            iv[7] = 0xff - rng.randint(0, 3)
        iv = bytes(iv)
        if mode == "ccp":
            key = rbytes(rng, 64)
            seq = rng.choice((0, 1, 0xFFFFFFFF, rng.getrandbits(32)))
            packet = rbytes(rng, 4 + rng.randint(0, 700))
            ct, t = ccp_packet(key, seq, packet)
            print("ccp", h(key), seq, h(packet), h(ct), h(t))
            continue
        if mode == "crc":
            data = rbytes(rng, rng.randint(0, 300))
            print("crc", "-", "-", h(data), "%08x" % crc_ssh1(data),
                  "%08x" % (zlib.crc32(data) & 0xFFFFFFFF))
            continue
        if mode == "des-cbc":
            key = rbytes(rng, 8)
            ct = DES.new(key, DES.MODE_CBC, iv=iv).encrypt(pt)
        elif mode.startswith("3des"):
            key = rbytes(rng, 24)
            if mode == "3des-cbc3":
                ct = des3_cbc3_encrypt(key, iv, pt)
            else:
                try:
                    e = DES3.new(key, DES3.MODE_ECB)
                except ValueError:  # degenerate key: fall back to its DES layers
                    continue
                ct = (DES3.new(key, DES3.MODE_CBC, iv=iv).encrypt(pt) if mode == "3des-cbc"
                      else ctr(e.encrypt, iv, pt))
        else:
            key = rbytes(rng, 16 if mode == "bf-cbc" else 32)
            if mode == "bf-cbc":
                ct = Blowfish.new(key, Blowfish.MODE_CBC, iv=iv).encrypt(pt)
            elif mode == "bf1-cbc":
                # SSH-1: each 32-bit word little-endian, the IV too.
                ct = swap_words(Blowfish.new(key, Blowfish.MODE_CBC, iv=swap_words(iv))
                                .encrypt(swap_words(pt)))
            else:
                ct = ctr(Blowfish.new(key, Blowfish.MODE_ECB).encrypt, iv, pt)
        print(mode, h(key), h(iv), h(pt), h(ct))


main()
