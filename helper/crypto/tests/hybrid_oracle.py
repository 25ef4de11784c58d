#!/usr/bin/python3
"""The classical half and the combination of a hybrid key exchange, played
by python3-cryptography and hashlib.

Usage:
  hybrid_oracle.py keygen CURVE                (CURVE: x25519 p256 p384)
      a fresh key: "PRIV PUB"
  hybrid_oracle.py combine HASH CURVE PEERPUB KPQ [PRIV | zero | high]
      (HASH: sha256 sha384 sha512) the classical agreement with PEERPUB,
      using PRIV, or a fresh key; with "zero" or "high" fresh keys are drawn
      until the classical secret string starts with a zero byte or with its
      top bit set. Prints "PUB K", K = HASH(KPQ || classical secret) as an
      SSH string (32-bit length, then the digest).
All values in hex. The classical secret is the 32-byte X25519 output, or
the shared point's x coordinate in the field's length.
"""
import hashlib
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, x25519

CURVES = {"p256": ec.SECP256R1, "p384": ec.SECP384R1}


def keygen(curve, priv_hex=None):
    if curve == "x25519":
        if priv_hex:
            return x25519.X25519PrivateKey.from_private_bytes(bytes.fromhex(priv_hex))
        return x25519.X25519PrivateKey.generate()
    if priv_hex:
        return ec.derive_private_key(int(priv_hex, 16), CURVES[curve]())
    return ec.generate_private_key(CURVES[curve]())


def priv_hex(curve, priv):
    if curve == "x25519":
        return priv.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                  serialization.NoEncryption()).hex()
    return "%x" % priv.private_numbers().private_value


def pub_hex(curve, priv):
    if curve == "x25519":
        return priv.public_key().public_bytes(serialization.Encoding.Raw,
                                              serialization.PublicFormat.Raw).hex()
    return priv.public_key().public_bytes(serialization.Encoding.X962,
                                          serialization.PublicFormat.UncompressedPoint).hex()


def agree(curve, priv, peer_hex):
    peer = bytes.fromhex(peer_hex)
    if curve == "x25519":
        return priv.exchange(x25519.X25519PublicKey.from_public_bytes(peer))
    point = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[curve](), peer)
    return priv.exchange(ec.ECDH(), point)  # x, in the field's length


def main():
    op = sys.argv[1]
    if op == "keygen":
        curve = sys.argv[2]
        priv = keygen(curve)
        print(priv_hex(curve, priv), pub_hex(curve, priv))
    elif op == "combine":
        hash_name, curve, peer, kpq = sys.argv[2:6]
        mode = sys.argv[6] if len(sys.argv) > 6 else None
        while True:
            priv = keygen(curve, mode if mode not in (None, "zero", "high") else None)
            secret = agree(curve, priv, peer)
            if mode == "zero" and secret[0] != 0:
                continue
            if mode == "high" and not secret[0] & 0x80:
                continue
            break
        digest = hashlib.new(hash_name, bytes.fromhex(kpq) + secret).digest()
        print(pub_hex(curve, priv), (len(digest).to_bytes(4, "big") + digest).hex())
    else:
        sys.exit("unknown operation " + op)


if __name__ == "__main__":
    main()
