"""Independent reference values from Python's hashlib and hmac.

hash ALG LEN...          digest of the pattern message of each length
hmac ALG KEYLEN LEN...   HMAC with the pattern key (salt 99) over pattern messages
mct ALG SEEDHEX          Monte Carlo checkpoints (CAVP style), one per line
shake BITS INLEN OUTLEN  SHAKE128/256 stream of the pattern message
"""
import hashlib
import hmac
import sys


def pattern(n, salt=0):
    return bytes((i * 31 + n + salt) & 0xFF for i in range(n))


def new(alg, data=b""):
    if alg.startswith("shake256-"):
        return lambda d: hashlib.shake_256(d).digest(int(alg.split("-")[1]))
    return lambda d: hashlib.new(alg, d).digest()


def main():
    cmd, alg = sys.argv[1], sys.argv[2]
    if cmd == "hash":
        h = new(alg)
        for n in map(int, sys.argv[3:]):
            print(h(pattern(n)).hex())
    elif cmd == "hmac":
        key = pattern(int(sys.argv[3]), 99)
        for n in map(int, sys.argv[4:]):
            print(hmac.new(key, pattern(n), alg).hexdigest())
    elif cmd == "mct":
        h = new(alg)
        seed = bytes.fromhex(sys.argv[3])
        if alg.startswith("sha3"):
            # SHA3VS: each checkpoint is 1000 chained hashes of the last one.
            md = seed
            for _ in range(100):
                for _ in range(1000):
                    md = h(md)
                print(md.hex())
        else:
            # SHAVS: the message is the last three digests concatenated.
            for _ in range(100):
                a = b = c = seed
                for _ in range(1000):
                    a, b, c = b, c, h(a + b + c)
                seed = c
                print(seed.hex())
    elif cmd == "shake":
        bits, inlen, outlen = alg, int(sys.argv[3]), int(sys.argv[4])
        x = hashlib.shake_128 if bits == "128" else hashlib.shake_256
        print(x(pattern(inlen)).hexdigest(outlen))


main()
