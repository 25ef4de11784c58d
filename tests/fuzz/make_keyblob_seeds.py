#!/usr/bin/python3
# Seeds for fuzz_keyblob and fuzz_opensshcert, made with python3-cryptography
# (keys, signatures, OpenSSH private records) and ssh-keygen (certificates):
#   make_keyblob_seeds.py OUTDIR
# writes OUTDIR/fuzz_keyblob/* and OUTDIR/fuzz_opensshcert/*. Each seed is
# the fuzzers' input: one byte choosing the algorithm row (top bit: sign
# with an accepted private key), then SSH strings
# (public blob, private blob or OpenSSH record, signature, data, principal,
# permitted-host expression) and a uint64 time.
import base64
import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature


def sshstr(b):
    return struct.pack(">I", len(b)) + b


def mpint(n):
    b = n.to_bytes((n.bit_length() + 8) // 8, "big") if n else b""
    return sshstr(b)


def openssh_record(key):
    """The private record of an unencrypted openssh-key-v1 file (after the
    algorithm name, comment excluded)."""
    if isinstance(key, ed448.Ed448PrivateKey):
        pub = key.public_key().public_bytes(serialization.Encoding.Raw,
                                            serialization.PublicFormat.Raw)
        priv = key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                 serialization.NoEncryption())
        return sshstr(pub) + sshstr(priv + pub)
    text = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.OpenSSH,
                             serialization.NoEncryption()).decode()
    body = base64.b64decode("".join(text.strip().splitlines()[1:-1]))
    pos = len(b"openssh-key-v1\0")

    def get():
        nonlocal pos
        n = struct.unpack(">I", body[pos:pos + 4])[0]
        pos += 4 + n
        return body[pos - n:pos]
    for _ in range(3):
        get()
    pos += 4
    get()
    priv = get()
    p = 8
    n = struct.unpack(">I", priv[p:p + 4])[0]
    p += 4 + n
    return priv[p:]  # record, comment and padding; the reader stops where it ends


def pubblob(key):
    if isinstance(key, ed448.Ed448PrivateKey):
        raw = key.public_key().public_bytes(serialization.Encoding.Raw,
                                            serialization.PublicFormat.Raw)
        blob = sshstr(b"ssh-ed448") + sshstr(raw)
        return blob, [b"ssh-ed448", base64.b64encode(blob)]
    line = key.public_key().public_bytes(serialization.Encoding.OpenSSH,
                                         serialization.PublicFormat.OpenSSH).split()
    return base64.b64decode(line[1]), line


def sign(key, kind, data):
    if kind.startswith("rsa"):
        h = {"rsa": hashes.SHA1(), "rsa256": hashes.SHA256(), "rsa512": hashes.SHA512()}[kind]
        name = {"rsa": b"ssh-rsa", "rsa256": b"rsa-sha2-256", "rsa512": b"rsa-sha2-512"}[kind]
        return sshstr(name) + sshstr(key.sign(data, padding.PKCS1v15(), h))
    if kind == "dsa":
        r, s = decode_dss_signature(key.sign(data, hashes.SHA1()))
        return sshstr(b"ssh-dss") + sshstr(r.to_bytes(20, "big") + s.to_bytes(20, "big"))
    if kind in ("p256", "p384", "p521"):
        h = {"p256": hashes.SHA256(), "p384": hashes.SHA384(), "p521": hashes.SHA512()}[kind]
        r, s = decode_dss_signature(key.sign(data, ec.ECDSA(h)))
        name = b"ecdsa-sha2-nistp" + kind[1:].encode()
        return sshstr(name) + sshstr(mpint(r) + mpint(s))
    name = {"ed25519": b"ssh-ed25519", "ed448": b"ssh-ed448"}[kind]
    return sshstr(name) + sshstr(key.sign(data))


def native_private(key, kind):
    if kind.startswith("rsa"):
        n = key.private_numbers()
        return mpint(n.d) + mpint(n.p) + mpint(n.q) + mpint(n.iqmp)
    if kind == "dsa":
        return mpint(key.private_numbers().x)
    if kind in ("p256", "p384", "p521"):
        return mpint(key.private_numbers().private_value)
    raw = key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                            serialization.NoEncryption())
    return sshstr(raw)


def make(kind):
    if kind.startswith("rsa"):
        return rsa.generate_private_key(65537, 1024)
    if kind == "dsa":
        return dsa.generate_private_key(1024)
    if kind in ("p256", "p384", "p521"):
        return ec.generate_private_key({"p256": ec.SECP256R1(), "p384": ec.SECP384R1(),
                                        "p521": ec.SECP521R1()}[kind])
    return {"ed25519": ed25519, "ed448": ed448}[kind].__dict__[
        "Ed25519PrivateKey" if kind == "ed25519" else "Ed448PrivateKey"].generate()


def seed(row, pub, priv, sig, data, principal=b"", expr=b"", now=0):
    return (bytes([row]) + sshstr(pub) + sshstr(priv) + sshstr(sig) + sshstr(data) +
            sshstr(principal) + sshstr(expr) + struct.pack(">Q", now))


def main():
    out = sys.argv[1]
    plain = ["rsa", "rsa256", "rsa512", "dsa", "p256", "p384", "p521", "ed25519", "ed448"]
    certs = ["dsa", "rsa", "rsa256", "rsa512", "ed25519", "p256", "p384", "p521"]
    os.makedirs(os.path.join(out, "fuzz_keyblob"), exist_ok=True)
    os.makedirs(os.path.join(out, "fuzz_opensshcert"), exist_ok=True)
    data = b"data signed by the seed key"
    keys = {}
    for row, kind in enumerate(plain):
        key = keys.setdefault(kind.rstrip("0123456789") if kind.startswith("rsa") else kind,
                              make(kind))
        pub, _ = pubblob(key)
        sig = sign(key, kind, data)
        for what, priv in (("native", native_private(key, kind)),
                           ("openssh", openssh_record(key))):
            # Signing seeds (top bit) only where signing is quick.
            flag = 0x80 if kind in ("rsa", "rsa256", "dsa", "ed25519") else 0
            with open(os.path.join(out, "fuzz_keyblob", "%s_%s" % (kind, what)), "wb") as f:
                f.write(seed(row | flag, pub, priv, sig, data))

    with tempfile.TemporaryDirectory() as tmp:
        ca = os.path.join(tmp, "ca")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ca], check=True)
        for row, kind in enumerate(certs):
            key = keys["rsa" if kind.startswith("rsa") else kind]
            _, line = pubblob(key)
            pubfile = os.path.join(tmp, "k%d.pub" % row)
            with open(pubfile, "wb") as f:
                f.write(line[0] + b" " + line[1] + b"\n")
            host = row % 2 == 0
            args = ["ssh-keygen", "-q", "-s", ca, "-I", "seed %s" % kind,
                    "-n", "host.example.com,*.example.org" if host else "alice",
                    "-V", "20200101:20400101"]
            if host:
                args.append("-h")
            subprocess.run(args + [pubfile], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(tmp, "k%d-cert.pub" % row), "rb") as f:
                cert = base64.b64decode(f.read().split()[1])
            sig = sign(key, kind, data)
            principal = b"host.example.com" if host else b"alice"
            with open(os.path.join(out, "fuzz_opensshcert", kind), "wb") as f:
                f.write(seed(row, cert, b"", sig, data, principal,
                             b"*.example.com || host.example.org:22", 1700000000))


main()
