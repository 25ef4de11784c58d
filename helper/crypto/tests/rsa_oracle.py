"""RSA reference operations from python3-cryptography.

gen BITS                       new key: n e d p q iqmp as hex lines
numbers KEYFILE                the same for an OpenSSH private key file
sign NUMS HASH MSGHEX...       PKCS#1 v1.5 signatures (hex), one line each
oaep-decrypt NUMS HASH CTHEX   RSAES-OAEP plaintext (hex), empty label
oaep-encrypt NUMS HASH PTHEX   RSAES-OAEP ciphertext (hex)
pkcs1-decrypt NUMS CTHEX       PKCS#1 v1.5 type 2 plaintext (hex)
NUMS is the comma-separated hex of n,e,d,p,q,iqmp; a hex argument may
begin with ":" so that an empty one still is an argument.
"""
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

HASHES = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha512": hashes.SHA512}


def unhex(s):
    return bytes.fromhex(s.lstrip(":"))


def dump(key):
    pn = key.private_numbers()
    for v in (pn.public_numbers.n, pn.public_numbers.e, pn.d, pn.p, pn.q, pn.iqmp):
        print(format(v, "x"))


def load(nums):
    n, e, d, p, q, iqmp = (int(x, 16) for x in nums.split(","))
    pn = rsa.RSAPrivateNumbers(p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q), iqmp,
                               rsa.RSAPublicNumbers(e, n))
    return pn.private_key()


def oaep(h):
    return padding.OAEP(mgf=padding.MGF1(algorithm=h()), algorithm=h(), label=None)


def main():
    cmd = sys.argv[1]
    if cmd == "gen":
        dump(rsa.generate_private_key(public_exponent=65537, key_size=int(sys.argv[2])))
    elif cmd == "numbers":
        with open(sys.argv[2], "rb") as f:
            dump(serialization.load_ssh_private_key(f.read(), password=None))
    elif cmd == "sign":
        key, h = load(sys.argv[2]), HASHES[sys.argv[3]]
        for msg in sys.argv[4:]:
            print(key.sign(unhex(msg), padding.PKCS1v15(), h()).hex())
    elif cmd == "oaep-decrypt":
        key, h = load(sys.argv[2]), HASHES[sys.argv[3]]
        print(key.decrypt(unhex(sys.argv[4]), oaep(h)).hex())
    elif cmd == "oaep-encrypt":
        key, h = load(sys.argv[2]), HASHES[sys.argv[3]]
        print(key.public_key().encrypt(unhex(sys.argv[4]), oaep(h)).hex())
    elif cmd == "pkcs1-decrypt":
        key = load(sys.argv[2])
        print(key.decrypt(unhex(sys.argv[3]), padding.PKCS1v15()).hex())
    else:
        sys.exit("unknown command " + cmd)


main()
