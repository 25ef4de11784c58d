#!/usr/bin/python3
"""The other side of a key exchange, played by python3-cryptography.

Usage:
  kex_oracle.py primes
      the published MODP primes, rebuilt from pi by the formula of their
      RFCs: lines "BITS HEX"
  kex_oracle.py dh P G E
      a fresh private key in the group (P, G), public value F, and the shared
      secret with E: "F KMPINT"
  kex_oracle.py CURVE PEERPUB      (CURVE: x25519 x448 p256 p384 p521)
      a fresh key on the curve; our public value in its wire form, and the
      shared secret with PEERPUB: "PUB KMPINT"
All numbers in hex; KMPINT is the SSH mpint encoding of K, length included.
"""
import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import dh, ec, x25519, x448


def mpint(k):
    body = k.to_bytes((k.bit_length() + 7) // 8, "big")
    if body and body[0] & 0x80:
        body = b"\0" + body
    return len(body).to_bytes(4, "big") + body


def arctan_inv(x, one):
    s = t = one // x
    n, sign = 1, -1
    while t:
        t //= x * x
        n += 2
        s += sign * (t // n)
        sign = -sign
    return s


def modp_prime(bits, k):
    one = 1 << (bits - 130 + 64)
    pi = (4 * (4 * arctan_inv(5, one) - arctan_inv(239, one))) >> 64
    return 2**bits - 2**(bits - 64) - 1 + 2**64 * (pi + k)


MODP = ((1024, 129093), (2048, 124476), (3072, 1690314), (4096, 240904),
        (6144, 929484), (8192, 4743158))

CURVES = {"p256": ec.SECP256R1, "p384": ec.SECP384R1, "p521": ec.SECP521R1}


def main():
    op = sys.argv[1]
    if op == "primes":
        for bits, k in MODP:
            print(bits, "%X" % modp_prime(bits, k))
    elif op == "dh":
        p, g, e = (int(v, 16) for v in sys.argv[2:5])
        numbers = dh.DHParameterNumbers(p, g)
        # The private value is drawn here, not by the code under test.
        y = int.from_bytes(os.urandom(p.bit_length() // 8), "big") % (p - 3) + 2
        priv = dh.DHPrivateNumbers(y, dh.DHPublicNumbers(pow(g, y, p), numbers)).private_key()
        peer = dh.DHPublicNumbers(e, numbers).public_key()
        k = int.from_bytes(priv.exchange(peer), "big")
        print("%X" % priv.public_key().public_numbers().y, mpint(k).hex())
    elif op in ("x25519", "x448"):
        mod = x25519 if op == "x25519" else x448
        cls = mod.X25519PrivateKey if op == "x25519" else mod.X448PrivateKey
        pub_cls = mod.X25519PublicKey if op == "x25519" else mod.X448PublicKey
        priv = cls.generate()
        out = priv.exchange(pub_cls.from_public_bytes(bytes.fromhex(sys.argv[2])))
        ours = priv.public_key().public_bytes(serialization.Encoding.Raw,
                                              serialization.PublicFormat.Raw)
        # K is the output string read as a big-endian number.
        print(ours.hex(), mpint(int.from_bytes(out, "big")).hex())
    elif op in CURVES:
        curve = CURVES[op]()
        priv = ec.generate_private_key(curve)
        peer = ec.EllipticCurvePublicKey.from_encoded_point(curve, bytes.fromhex(sys.argv[2]))
        out = priv.exchange(ec.ECDH(), peer)
        ours = priv.public_key().public_bytes(serialization.Encoding.X962,
                                              serialization.PublicFormat.UncompressedPoint)
        print(ours.hex(), mpint(int.from_bytes(out, "big")).hex())
    else:
        sys.exit("unknown operation " + op)


if __name__ == "__main__":
    main()
