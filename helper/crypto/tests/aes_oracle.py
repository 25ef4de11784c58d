#!/usr/bin/python3
"""Writes random AES cases with their expected results, computed by
python3-cryptography: CBC and CTR messages, and sequences of SSH AES-GCM
packets (the 4-byte length field as additional data, the nonce's
invocation counter stepping once per packet).

Usage: aes_oracle.py SEED COUNT
Output lines: MODE KEY IV MSG[;MSG...] where MSG is PT:CT:TAG in hex (TAG
empty for CBC and CTR)."""
import random
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def rbytes(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def main():
    rng = random.Random(int(sys.argv[1]))
    for i in range(int(sys.argv[2])):
        mode = ("cbc", "ctr", "gcm")[i % 3]
        key = rbytes(rng, rng.choice((16, 24, 32)) if mode != "gcm" else rng.choice((16, 32)))
        iv = bytearray(rbytes(rng, 16))
        if rng.random() < 0.3:  # counters about to carry or wrap
            iv[rng.choice((0, 4, 8)):] = b"\xff" * 16
            iv = iv[:16]
        iv = bytes(iv)
        msgs = []
        if mode == "gcm":
            nonce = int.from_bytes(iv[4:12], "big")
            for _ in range(rng.randint(1, 4)):
                pt = rbytes(rng, 16 * rng.randint(0, 70))
                aad = len(pt).to_bytes(4, "big")
                n = iv[:4] + nonce.to_bytes(8, "big")
                out = AESGCM(key).encrypt(n, pt, aad)
                msgs.append((aad + pt, aad + out[:-16], out[-16:]))
                nonce = (nonce + 1) % (1 << 64)
        else:
            pt = rbytes(rng, 16 * rng.randint(0, 300))
            m = modes.CBC(iv) if mode == "cbc" else modes.CTR(iv)
            enc = Cipher(algorithms.AES(key), m).encryptor()
            msgs.append((pt, enc.update(pt) + enc.finalize(), b""))
        print(mode, key.hex(), iv.hex(),
              ";".join(f"{p.hex()}:{c.hex()}:{t.hex()}" for p, c, t in msgs))


main()
