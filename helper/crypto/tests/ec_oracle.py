#!/usr/bin/python3
# Independent oracle for the elliptic-curve and DSA signature tests, built
# on python3-cryptography and python3-ecdsa.
#
#   ec_oracle.py keys SEED    one line per key: alg pubblob opensshblob msg
#                             sig_cryptography det_sig (det_sig: the
#                             deterministic RFC 6979 signature by
#                             python3-ecdsa, "-" for EdDSA)
#   ec_oracle.py verify FILE  lines "alg pubblob msg sig"; prints ok/bad each
#   ec_oracle.py sshkeys DIR SEED alg...  writes DIR/<alg>.key, an OpenSSH
#                             private key file, and prints "alg pubblob
#                             opensshblob" per key
import hashlib
import random
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519
from cryptography.hazmat.primitives.asymmetric.utils import (decode_dss_signature,
                                                             encode_dss_signature)
from cryptography.hazmat.primitives.serialization import (Encoding, NoEncryption, PrivateFormat,
                                                          PublicFormat)
import ecdsa
from ecdsa import rfc6979


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def ssh_mpint(n):
    if n == 0:
        return ssh_string(b"")
    b = n.to_bytes((n.bit_length() + 8) // 8, "big")
    return ssh_string(b)


def read_string(b, pos):
    n = struct.unpack(">I", b[pos:pos + 4])[0]
    return b[pos + 4:pos + 4 + n], pos + 4 + n


def read_mpint(b, pos):
    s, pos = read_string(b, pos)
    return int.from_bytes(s, "big"), pos


NIST = {
    "ecdsa-sha2-nistp256": (ec.SECP256R1(), hashes.SHA256(), ecdsa.NIST256p, hashlib.sha256, 32),
    "ecdsa-sha2-nistp384": (ec.SECP384R1(), hashes.SHA384(), ecdsa.NIST384p, hashlib.sha384, 48),
    "ecdsa-sha2-nistp521": (ec.SECP521R1(), hashes.SHA512(), ecdsa.NIST521p, hashlib.sha512, 66),
}


def ecdsa_sig(alg, r, s):
    return ssh_string(alg.encode()) + ssh_string(ssh_mpint(r) + ssh_mpint(s))


def make_priv(alg, rng):
    if alg in NIST:
        return ec.derive_private_key(rng.randrange(1, NIST[alg][2].order), NIST[alg][0])
    if alg == "ssh-ed25519":
        return ed25519.Ed25519PrivateKey.from_private_bytes(
            bytes(rng.randrange(256) for _ in range(32)))
    return dsa.generate_private_key(1024)


def blobs_of(alg, priv):
    if alg in NIST:
        point = priv.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        name = alg.split("-")[-1].encode()
        d = priv.private_numbers().private_value
        return (ssh_string(alg.encode()) + ssh_string(name) + ssh_string(point),
                ssh_string(name) + ssh_string(point) + ssh_mpint(d))
    if alg == "ssh-ed25519":
        point = priv.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        seed = priv.private_bytes(Encoding.Raw, PrivateFormat.Raw, NoEncryption())
        return ssh_string(alg.encode()) + ssh_string(point), ssh_string(point) + ssh_string(seed + point)
    nums = priv.private_numbers()
    pn = nums.public_numbers.parameter_numbers
    vals = (pn.p, pn.q, pn.g, nums.public_numbers.y)
    return (ssh_string(b"ssh-dss") + b"".join(ssh_mpint(v) for v in vals),
            b"".join(ssh_mpint(v) for v in vals + (nums.x,)))


def make_key(alg, rng):
    msg = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 200)))
    if alg in NIST:
        curve, h, ecurve, hfn, flen = NIST[alg]
        d = rng.randrange(1, ecurve.order)
        priv = ec.derive_private_key(d, curve)
        point = priv.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        name = alg.split("-")[-1].encode()
        pub = ssh_string(alg.encode()) + ssh_string(name) + ssh_string(point)
        ossh = ssh_string(name) + ssh_string(point) + ssh_mpint(d)
        r, s = decode_dss_signature(priv.sign(msg, ec.ECDSA(h)))
        sk = ecdsa.SigningKey.from_secret_exponent(d, curve=ecurve, hashfunc=hfn)
        dr, ds = sk.sign_deterministic(msg, sigencode=lambda r, s, o: (r, s))
        return pub, ossh, msg, ecdsa_sig(alg, r, s), ecdsa_sig(alg, dr, ds)
    if alg in ("ssh-ed25519", "ssh-ed448"):
        mod, flen = (ed25519, 32) if alg == "ssh-ed25519" else (ed448, 57)
        seed = bytes(rng.randrange(256) for _ in range(flen))
        cls = mod.Ed25519PrivateKey if flen == 32 else mod.Ed448PrivateKey
        priv = cls.from_private_bytes(seed)
        point = priv.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        pub = ssh_string(alg.encode()) + ssh_string(point)
        ossh = ssh_string(point) + ssh_string(seed + point)
        sig = ssh_string(alg.encode()) + ssh_string(priv.sign(msg))
        return pub, ossh, msg, sig, None
    if alg == "ssh-dss":
        priv = dsa.generate_private_key(1024)
        nums = priv.private_numbers()
        pn = nums.public_numbers.parameter_numbers
        p, q, g, y, x = pn.p, pn.q, pn.g, nums.public_numbers.y, nums.x
        pub = ssh_string(b"ssh-dss") + b"".join(ssh_mpint(v) for v in (p, q, g, y))
        ossh = b"".join(ssh_mpint(v) for v in (p, q, g, y, x))
        r, s = decode_dss_signature(priv.sign(msg, hashes.SHA1()))
        raw = r.to_bytes(20, "big") + s.to_bytes(20, "big")
        sig = ssh_string(b"ssh-dss") + ssh_string(raw)
        # RFC 6979 with SHA-1, then the textbook signature.
        h = hashlib.sha1(msg).digest()
        k = rfc6979.generate_k(q, x, hashlib.sha1, h)
        dr = pow(g, k, p) % q
        ds = pow(k, -1, q) * (int.from_bytes(h, "big") + x * dr) % q
        det = ssh_string(b"ssh-dss") + ssh_string(dr.to_bytes(20, "big") + ds.to_bytes(20, "big"))
        return pub, ossh, msg, sig, det
    raise SystemExit("unknown algorithm " + alg)


def verify(alg, pub, msg, sig):
    name, pos = read_string(sig, 0)
    body, _ = read_string(sig, pos)
    if name != alg.encode():
        return False
    try:
        if alg in NIST:
            curve, h = NIST[alg][0], NIST[alg][1]
            _, p2 = read_string(pub, 0)
            _, p2 = read_string(pub, p2)
            point, _ = read_string(pub, p2)
            key = ec.EllipticCurvePublicKey.from_encoded_point(curve, point)
            r, pos = read_mpint(body, 0)
            s, _ = read_mpint(body, pos)
            key.verify(encode_dss_signature(r, s), msg, ec.ECDSA(h))
        elif alg in ("ssh-ed25519", "ssh-ed448"):
            _, p2 = read_string(pub, 0)
            point, _ = read_string(pub, p2)
            cls = ed25519.Ed25519PublicKey if alg == "ssh-ed25519" else ed448.Ed448PublicKey
            cls.from_public_bytes(point).verify(body, msg)
        else:
            _, pos = read_string(pub, 0)
            vals = []
            for _ in range(4):
                v, pos = read_mpint(pub, pos)
                vals.append(v)
            p, q, g, y = vals
            key = dsa.DSAPublicNumbers(y, dsa.DSAParameterNumbers(p, q, g)).public_key()
            r, s = int.from_bytes(body[:20], "big"), int.from_bytes(body[20:], "big")
            key.verify(encode_dss_signature(r, s), msg, hashes.SHA1())
        return True
    except Exception:
        return False


def main():
    if sys.argv[1] == "keys":
        rng = random.Random(int(sys.argv[2]))
        for alg in sys.argv[3:]:
            pub, ossh, msg, sig, det = make_key(alg, rng)
            print(alg, pub.hex(), ossh.hex(), msg.hex() or "-", sig.hex(),
                  det.hex() if det else "-")
    elif sys.argv[1] == "sshkeys":
        import os
        rng = random.Random(int(sys.argv[3]))
        for alg in sys.argv[4:]:
            priv = make_priv(alg, rng)
            path = os.path.join(sys.argv[2], alg + ".key")
            with open(path, "wb") as f:
                f.write(priv.private_bytes(Encoding.PEM, PrivateFormat.OpenSSH, NoEncryption()))
            os.chmod(path, 0o600)
            pub, ossh = blobs_of(alg, priv)
            print(alg, pub.hex(), ossh.hex())
    elif sys.argv[1] == "verify":
        for line in open(sys.argv[2]):
            alg, pub, msg, sig = line.split()
            msg = b"" if msg == "-" else bytes.fromhex(msg)
            print("ok" if verify(alg, bytes.fromhex(pub), msg, bytes.fromhex(sig)) else "bad")


main()
