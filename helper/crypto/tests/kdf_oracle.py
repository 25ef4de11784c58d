#!/usr/bin/python3
# Independent oracles for the key-derivation tests: hashlib's BLAKE2b,
# argon2-cffi's core (which takes a secret and associated data) and
# python3-bcrypt's bcrypt_pbkdf. Arguments are hex; output is hex.
import hashlib
import sys


def blake2b(args):
    size, data = int(args[0]), bytes.fromhex(args[1])
    print(hashlib.blake2b(data, digest_size=size).hexdigest())


def argon2(args):
    from argon2 import low_level
    from argon2._ffi import ffi, lib
    flavour, mem, passes, lanes, taglen = (int(a) for a in args[:5])
    pwd, salt, secret, ad = (bytes.fromhex(a) for a in args[5:9])
    out = ffi.new("uint8_t[]", taglen)
    keep = [ffi.new("uint8_t[]", max(len(b), 1)) for b in (pwd, salt, secret, ad)]
    for buf, b in zip(keep, (pwd, salt, secret, ad)):
        ffi.memmove(buf, b, len(b))
    ctx = ffi.new("argon2_context *", dict(
        out=out, outlen=taglen,
        pwd=keep[0], pwdlen=len(pwd), salt=keep[1], saltlen=len(salt),
        secret=keep[2], secretlen=len(secret), ad=keep[3], adlen=len(ad),
        t_cost=passes, m_cost=mem, lanes=lanes, threads=lanes,
        version=0x13, allocate_cbk=ffi.NULL, free_cbk=ffi.NULL,
        flags=lib.ARGON2_DEFAULT_FLAGS))
    rc = low_level.core(ctx, [low_level.Type.D, low_level.Type.I, low_level.Type.ID][flavour].value)
    if rc != 0:
        sys.exit("argon2 error %d" % rc)
    print(bytes(ffi.buffer(out, taglen)).hex())


def bcrypt_kdf(args):
    import bcrypt
    pwd, salt = bytes.fromhex(args[0]), bytes.fromhex(args[1])
    rounds, length = int(args[2]), int(args[3])
    print(bcrypt.kdf(pwd, salt, length, rounds, ignore_few_rounds=True).hex())


{"blake2b": blake2b, "argon2": argon2, "bcrypt": bcrypt_kdf}[sys.argv[1]](sys.argv[2:])
