#!/usr/bin/python3
# An independent reader and writer of native .zvk key files, written from
# the format's description with the standard library, python3-cryptography
# (AES-256-CBC, key generation) and python3-argon2. The C++ tests use it to
# check files we write and to make files we must load.
#
#   zvk_checker.py check FILE [PASSPHRASE|- [PRIVHEX]]
#       prints "ok", the algorithm, the comment (hex), the public blob and the
#       decrypted private blob, padding included (hex), one per line; with
#       PRIVHEX, also insists that the decrypted blob is exactly that blob
#       with the padding the format prescribes. Exits 1 with a reason on any
#       fault.
#   zvk_checker.py write ALG PUBHEX PRIVHEX COMMENTHEX VERSION [PASSPHRASE
#       KDF MEMORY PASSES PARALLELISM SALTHEX]
#       prints a file. Any argument may be given as @FILE, read from FILE.
#   zvk_checker.py genkey TYPE [BITS]
#       prints the SSH algorithm name, public blob and private blob (hex) of
#       a fresh key (rsa, dsa, p256, p384, p521, ed25519; BITS for rsa, 2048
#       when left out).
import base64
import hashlib
import hmac
import re
import struct
import sys

MAC_KEY_CONSTANT = b"zarvo-private-key-file-mac-key"
assert len(MAC_KEY_CONSTANT) == 30

KDFS = {"Argon2d": 0, "Argon2i": 1, "Argon2id": 2}
KNOWN_ALGS = {
    "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "ssh-ed25519", "ssh-ed448",
}


def fail(msg):
    print(msg)
    sys.exit(1)


def sshstr(b):
    return struct.pack(">I", len(b)) + b


def mpint(n):
    if n == 0:
        return sshstr(b"")
    b = n.to_bytes((n.bit_length() + 8) // 8, "big")
    return sshstr(b)


def argon2_raw(kdf, mem, passes, par, salt, passphrase, length):
    from argon2 import low_level
    t = [low_level.Type.D, low_level.Type.I, low_level.Type.ID][KDFS[kdf]]
    return low_level.hash_secret_raw(passphrase, salt, passes, mem, par, length, t,
                                     version=0x13)


def aes_cbc(key, iv, data, encrypt):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def derive(version, encrypted, passphrase, kdfparams):
    """(cipher key, iv, mac key)"""
    if version in (1, 2):
        key = iv = b""
        if encrypted:
            key = (hashlib.sha1(b"\0\0\0\0" + passphrase).digest() +
                   hashlib.sha1(b"\0\0\0\1" + passphrase).digest())[:32]
            iv = bytes(16)
        return key, iv, hashlib.sha1(MAC_KEY_CONSTANT + passphrase).digest()
    if not encrypted:
        return b"", b"", b""
    kdf, mem, passes, par, salt = kdfparams
    out = argon2_raw(kdf, mem, passes, par, salt, passphrase, 80)
    return out[:32], out[32:48], out[48:80]


def mac_hex(version, mackey, alg, enc, comment, pub, priv):
    data = (sshstr(alg.encode()) + sshstr(enc.encode()) + sshstr(comment) + sshstr(pub) +
            sshstr(priv))
    if version == 1:
        data = priv
    h = hashlib.sha256 if version == 3 else hashlib.sha1
    return hmac.new(mackey, data, h).hexdigest()


def b64lines(blob):
    text = base64.b64encode(blob).decode()
    return [text[i:i + 64] for i in range(0, len(text), 64)]


def write(alg, pub, priv, comment, version, passphrase=None, kdf="Argon2id", mem=8192,
          passes=1, par=1, salt=b""):
    encrypted = passphrase is not None
    enc = "aes256-cbc" if encrypted else "none"
    if encrypted:
        pad = (-len(priv)) % 16
        priv = priv + hashlib.sha1(priv).digest()[:pad]
    key, iv, mackey = derive(version, encrypted, passphrase or b"",
                             (kdf, mem, passes, par, salt))
    mac = mac_hex(version, mackey, alg, enc, comment, pub, priv)
    stored = aes_cbc(key, iv, priv, True) if encrypted else priv
    out = ["Zarvo-User-Key-File-%d: %s" % (version, alg), "Encryption: " + enc,
           "Comment: " + comment.decode("latin-1")]
    out.append("Public-Lines: %d" % ((len(pub) + 47) // 48))
    out += b64lines(pub)
    if version == 3 and encrypted:
        out += ["Key-Derivation: " + kdf, "Argon2-Memory: %d" % mem, "Argon2-Passes: %d" % passes,
                "Argon2-Parallelism: %d" % par, "Argon2-Salt: " + salt.hex()]
    out.append("Private-Lines: %d" % ((len(stored) + 47) // 48))
    out += b64lines(stored)
    out.append("Private-MAC: " + mac)
    return ("\n".join(out) + "\n").encode("latin-1")


class Reader:
    def __init__(self, data):
        # A line ends at CR or LF; one more CR or LF belongs to the same end.
        self.lines = []
        i = 0
        while i < len(data):
            m = re.compile(rb"[\r\n]").search(data, i)
            if not m:
                self.lines.append(data[i:])
                break
            self.lines.append(data[i:m.start()])
            i = m.end()
            if i < len(data) and data[i:i + 1] in (b"\r", b"\n"):
                i += 1
        self.pos = 0

    def header(self, want=None):
        if self.pos >= len(self.lines):
            fail("file format error: missing " + str(want))
        line = self.lines[self.pos]
        self.pos += 1
        m = re.match(rb"^([^:\r\n]{0,39}): (.*)$", line, re.S)
        if not m:
            fail("file format error: bad header line %r" % line)
        name, value = m.group(1).decode("latin-1"), m.group(2)
        if want is not None and name != want:
            fail("file format error: expected %s, got %s" % (want, name))
        return name, value

    def count(self, value):
        if not re.fullmatch(rb"[0-9]+", value) or int(value) > 5460:
            fail("file format error: bad line count %r" % value)
        return int(value)

    def blob(self, name):
        n = self.count(self.header(name)[1])
        out = b""
        for _ in range(n):
            if self.pos >= len(self.lines):
                fail("file format error: blob cut short")
            line = self.lines[self.pos]
            self.pos += 1
            if len(line) > 64 or len(line) % 4:
                fail("file format error: bad blob line length")
            try:
                out += base64.b64decode(line, validate=True)
            except Exception:
                fail("file format error: bad base64")
        return out


def check(data, passphrase, expected):
    r = Reader(data)
    name, alg = r.header()
    m = re.fullmatch(r"Zarvo-User-Key-File-([123])", name)
    if not m:
        fail("not a Zarvo SSH-2 private key")
    version = int(m.group(1))
    alg = alg.decode()
    if alg not in KNOWN_ALGS:
        fail("file format error: unknown algorithm")
    enc = r.header("Encryption")[1].decode()
    if enc not in ("aes256-cbc", "none"):
        fail("file format error: unknown encryption")
    encrypted = enc == "aes256-cbc"
    comment = r.header("Comment")[1]
    if b"\r" in comment or b"\n" in comment:
        fail("comment holds a line break")
    pub = r.blob("Public-Lines")
    kdfparams = None
    if version == 3 and encrypted:
        kdf = r.header("Key-Derivation")[1].decode()
        if kdf not in KDFS:
            fail("file format error: unknown key derivation")
        nums = []
        for h in ("Argon2-Memory", "Argon2-Passes", "Argon2-Parallelism"):
            v = r.header(h)[1]
            if not re.fullmatch(rb"[0-9]+", v) or int(v) > 0xffffffff:
                fail("file format error: bad " + h)
            nums.append(int(v))
        salt = bytes.fromhex(r.header("Argon2-Salt")[1].decode())
        kdfparams = (kdf, nums[0], nums[1], nums[2], salt)
    stored = r.blob("Private-Lines")
    macname, macvalue = r.header()
    if macname != "Private-MAC" and not (version == 1 and macname == "Private-Hash"):
        fail("file format error: no MAC")
    if version < 3 and len(macvalue) != 40 or version == 3 and len(macvalue) != 64:
        fail("MAC has the wrong length")
    if r.pos != len(r.lines):
        fail("lines after the MAC")
    if encrypted and passphrase is None:
        fail("encrypted file needs a passphrase")
    if len(stored) % (16 if encrypted else 1):
        fail("file format error: private blob not whole blocks")
    key, iv, mackey = derive(version, encrypted, passphrase or b"", kdfparams)
    priv = aes_cbc(key, iv, stored, False) if encrypted else stored
    if macname == "Private-Hash":
        want = hashlib.sha1(priv).hexdigest()
    else:
        want = mac_hex(version, mackey, alg, enc, comment, pub, priv)
    if not hmac.compare_digest(want.encode(), macvalue):
        fail("wrong passphrase" if encrypted else "MAC failed")
    if expected is not None:
        want_priv = expected
        if encrypted:
            want_priv += hashlib.sha1(expected).digest()[:(-len(expected)) % 16]
        if priv != want_priv:
            fail("private blob or its padding differs from the expected one")
    print("ok")
    print(alg)
    print(comment.hex())
    print(pub.hex())
    print(priv.hex())


def genkey(kind, bits=None):
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
    if kind == "rsa":
        k = rsa.generate_private_key(65537, int(bits or 2048))
        n = k.private_numbers()
        priv = mpint(n.d) + mpint(n.p) + mpint(n.q) + mpint(n.iqmp)
    elif kind == "dsa":
        k = dsa.generate_private_key(1024)
        priv = mpint(k.private_numbers().x)
    elif kind in ("p256", "p384", "p521"):
        curve = {"p256": ec.SECP256R1, "p384": ec.SECP384R1, "p521": ec.SECP521R1}[kind]()
        k = ec.generate_private_key(curve)
        priv = mpint(k.private_numbers().private_value)
    elif kind == "ed25519":
        k = ed25519.Ed25519PrivateKey.generate()
        seed = k.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                               serialization.NoEncryption())
        priv = sshstr(seed)
    else:
        fail("unknown key type")
    line = k.public_key().public_bytes(serialization.Encoding.OpenSSH,
                                       serialization.PublicFormat.OpenSSH).split()
    print(line[0].decode())
    print(base64.b64decode(line[1]).hex())
    print(priv.hex())


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    # "@FILE" stands for an argument too long for a command line.
    args = [open(a[1:]).read().strip() if a.startswith("@") else a for a in args]
    if cmd == "check":
        with open(args[0], "rb") as f:
            data = f.read()
        passphrase = args[1].encode() if len(args) > 1 and args[1] != "-" else None
        check(data, passphrase, bytes.fromhex(args[2]) if len(args) > 2 else None)
    elif cmd == "write":
        alg, pub, priv, comment, version = (args[0], bytes.fromhex(args[1]),
                                            bytes.fromhex(args[2]), bytes.fromhex(args[3]),
                                            int(args[4]))
        if len(args) > 5:
            sys.stdout.buffer.write(write(alg, pub, priv, comment, version, args[5].encode(),
                                          args[6], int(args[7]), int(args[8]), int(args[9]),
                                          bytes.fromhex(args[10])))
        else:
            sys.stdout.buffer.write(write(alg, pub, priv, comment, version))
    elif cmd == "genkey":
        genkey(*args[:2])
    else:
        fail("unknown command")


main()
