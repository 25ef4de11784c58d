#!/usr/bin/python3
# Independent oracle for the GF(2^255 - 19) field code and the curves on it,
# in plain Python integers (the curve formulas written from RFC 7748 and
# RFC 8032, affine, no projective tricks).
#
#   fe25519_oracle.py field SEED   lines "op a0..a4 b0..b4 result": operands
#                                  as five hex limbs of 51 bits (possibly
#                                  above 2^51, at the documented bounds),
#                                  the canonical result as 32 bytes LE hex
#   fe25519_oracle.py curves SEED  lines "ed x y n rx ry" (n·(x, y) on
#                                  edwards25519, coordinates LE hex, n hex),
#                                  "dec y parity x" (decoding, x "-" when
#                                  there is none) and "x25519 k u r" (the
#                                  RFC 7748 function, r "-" when all zero)
import random
import sys

P = 2**255 - 19
MASK = 2**51 - 1
D = -121665 * pow(121666, P - 2, P) % P
SQRTM1 = pow(2, (P - 1) // 4, P)
L = 2**252 + 27742317777372353535851937790883648493


def le(v):
    return (v % P).to_bytes(32, "little").hex()


def limbs_of(v):
    return [(v >> (51 * i)) & MASK for i in range(5)]


def value(limbs):
    return sum(l << (51 * i) for i, l in enumerate(limbs))


def hexlimbs(limbs):
    return " ".join("%x" % l for l in limbs)


def field_operands(rng, bound):
    """Limb vectors: edge values of the field, non-canonical forms and
    limbs at the given bound."""
    edges = [0, 1, 2, 19, P - 1, P - 2, (P - 1) // 2, P, P + 1, 2**255 - 1, 2**255 - 20,
             2**254, 2**51 - 1, 2**51, 2**204, 38, 121666]
    out = [limbs_of(v) for v in edges]
    out.append([bound - 1] * 5)
    out.append([bound - 1, 0, bound - 1, 0, bound - 1])
    out.append([0, bound - 1, 0, bound - 1, 0])
    out.append([MASK] * 4 + [bound - 1])
    for _ in range(6):
        out.append([rng.randrange(bound) for _ in range(5)])
    for _ in range(6):
        out.append(limbs_of(rng.randrange(P)))
    return out


def field(seed):
    rng = random.Random(seed)
    tidy = 2**51 + 2**20
    rows = []
    big = field_operands(rng, 2**54)
    for a in big:
        for b in (big[::5] + [big[-1]]):
            rows.append(("mul", a, b, value(a) * value(b)))
        rows.append(("sqr", a, a, value(a) ** 2))
        rows.append(("mul121666", a, a, value(a) * 121666))
        rows.append(("words", a, a, value(a)))
    small = field_operands(rng, tidy)
    for a in small:
        for b in small[::4]:
            rows.append(("add", a, b, value(a) + value(b)))
        rows.append(("inv", a, a, pow(value(a), P - 2, P)))
        rows.append(("p58", a, a, pow(value(a), (P - 5) // 8, P)))
    subs_a = field_operands(rng, 2**54)
    subs_b = field_operands(rng, 2**53 - 76)
    for a in subs_a:
        for b in subs_b[::3]:
            rows.append(("sub", a, b, value(a) - value(b)))
    for b in subs_b:
        rows.append(("neg", b, b, -value(b)))
    for op, a, b, r in rows:
        print(op, hexlimbs(a), hexlimbs(b), le(r))


def ed_add(p1, p2):
    (x1, y1), (x2, y2) = p1, p2
    t = D * x1 * x2 * y1 * y2 % P
    x3 = (x1 * y2 + x2 * y1) * pow(1 + t, -1, P) % P
    y3 = (y1 * y2 + x1 * x2) * pow(1 - t, -1, P) % P
    return (x3, y3)


def ed_mul(n, pt):
    r = (0, 1)
    while n:
        if n & 1:
            r = ed_add(r, pt)
        pt = ed_add(pt, pt)
        n >>= 1
    return r


def ed_x(y, parity):
    """x with the given parity for y, or None (RFC 8032 decoding, except
    that x = 0 is returned for parity 1 too, as the curve code does)."""
    u, v = (y * y - 1) % P, (D * y * y + 1) % P
    x2 = u * pow(v, P - 2, P) % P
    x = pow(x2, (P + 3) // 8, P)
    if (x * x - x2) % P:
        x = x * SQRTM1 % P
    if (x * x - x2) % P:
        return None
    if x & 1 != parity:
        x = (P - x) % P
    return x


def x25519(k, u):
    k = bytearray(k)
    k[0] &= 248
    k[31] &= 127
    k[31] |= 64
    k = int.from_bytes(k, "little")
    u = int.from_bytes(u, "little") & (2**255 - 1)
    x1, x2, z2, x3, z3, swap = u, 1, 0, u, 1, 0
    for t in reversed(range(255)):
        bit = (k >> t) & 1
        swap ^= bit
        if swap:
            x2, x3, z2, z3 = x3, x2, z3, z2
        swap = bit
        a, b = (x2 + z2) % P, (x2 - z2) % P
        aa, bb = a * a % P, b * b % P
        e = (aa - bb) % P
        c, d = (x3 + z3) % P, (x3 - z3) % P
        da, cb = d * a % P, c * b % P
        x3 = (da + cb) ** 2 % P
        z3 = x1 * (da - cb) ** 2 % P
        x2 = aa * bb % P
        z2 = e * (aa + 121665 * e) % P
    if swap:
        x2, x3, z2, z3 = x3, x2, z3, z2
    return x2 * pow(z2, P - 2, P) % P


def curves(seed):
    rng = random.Random(seed)
    by = 4 * pow(5, P - 2, P) % P
    base = (ed_x(by, 0), by)
    # A point of order 8: its multiples are the whole torsion group.
    t8 = None
    while t8 is None:
        y = rng.randrange(P)
        x = ed_x(y, 0)
        if x is not None:
            q = ed_mul(L, (x, y))
            if ed_mul(4, q) != (0, 1):
                t8 = q
    points = [base, ed_add(base, t8), t8, ed_mul(4, t8), (0, 1), ed_mul(rng.randrange(L), base)]
    scalars = [0, 1, 2, 7, 8, L - 1, L, L + 1, 8 * L - 1, 8 * L, 2**252, 2**255 - 1, 2**256 - 1,
               2**512 - 1]
    scalars += [rng.randrange(2**256) for _ in range(4)] + [rng.randrange(2**512) for _ in range(3)]
    for pt in points:
        for n in scalars:
            r = ed_mul(n, pt)
            print("ed", le(pt[0]), le(pt[1]), "%x" % n, le(r[0]), le(r[1]))
    for y in [0, 1, P - 1, by, 2, 3] + [rng.randrange(P) for _ in range(20)]:
        for parity in (0, 1):
            x = ed_x(y, parity)
            print("dec", le(y), parity, "-" if x is None else le(x))
    # u values: random, on the twist, of low order, and 2^255 - 1 and p
    # (bit 255 and non-canonical inputs).
    us = [rng.randrange(2**256).to_bytes(32, "little") for _ in range(8)]
    us += [v.to_bytes(32, "little") for v in (0, 1, P - 1, P, P + 1, 2**255 - 1, 2**256 - 1, 9,
           325606250916557431795983626356110631294008115727848805560023387167927233504,
           39382357235489614581723060781553021112529911719440698176882885853963445705823)]
    for u in us:
        for _ in range(2):
            k = rng.randrange(2**256).to_bytes(32, "little")
            r = x25519(k, u)
            print("x25519", k.hex(), u.hex(), "-" if r == 0 else le(r))


if __name__ == "__main__":
    {"field": field, "curves": curves}[sys.argv[1]](int(sys.argv[2]))
