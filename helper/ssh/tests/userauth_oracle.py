#!/usr/bin/python3
"""Independent check of an SSH-2 public-key signature (python3-cryptography).

Usage: userauth_oracle.py PUBLIC_BLOB_HEX SIGNATURE_BLOB_HEX DATA_HEX
Prints "ok" when the signature blob is a valid signature of the data by the
key, "bad" otherwise.
"""
import base64
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature


def strings(blob):
    out, pos = [], 0
    while pos < len(blob):
        (n,) = struct.unpack(">I", blob[pos:pos + 4])
        out.append(blob[pos + 4:pos + 4 + n])
        pos += 4 + n
    return out


def main():
    pub, sig, data = (bytes.fromhex(a) for a in sys.argv[1:4])
    keytype = strings(pub)[0]
    key = serialization.load_ssh_public_key(keytype + b" " + base64.b64encode(pub))
    signame, sigbytes = strings(sig)[:2]
    try:
        if signame == b"ssh-ed25519":
            key.verify(sigbytes, data)
        elif signame in (b"ssh-rsa", b"rsa-sha2-256", b"rsa-sha2-512"):
            h = {b"ssh-rsa": hashes.SHA1(), b"rsa-sha2-256": hashes.SHA256(),
                 b"rsa-sha2-512": hashes.SHA512()}[signame]
            # "ssh-rsa" signatures may come without their leading zero
            # bytes; verifiers (OpenSSH too) pad them to the modulus length.
            size = (key.key_size + 7) // 8
            if len(sigbytes) < size:
                sigbytes = bytes(size - len(sigbytes)) + sigbytes
            key.verify(sigbytes, data, padding.PKCS1v15(), h)
        elif signame.startswith(b"ecdsa-sha2-"):
            r, s = (int.from_bytes(x, "big") for x in strings(sigbytes))
            h = {256: hashes.SHA256(), 384: hashes.SHA384(), 521: hashes.SHA512()}[key.curve.key_size]
            key.verify(encode_dss_signature(r, s), data, ec.ECDSA(h))
        else:
            print("bad")
            return
    except InvalidSignature:
        print("bad")
        return
    print("ok")


main()
