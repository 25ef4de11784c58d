#!/usr/bin/python3
# Independent oracle for the GF(2^448 - 2^224 - 1) field code and the
# curves on it, in plain Python integers (the curve formulas written from
# RFC 7748 and RFC 8032, affine, no projective tricks).
#
#   fe448_oracle.py field SEED   lines "op a0..a7 b0..b7 result": operands
#                                as eight hex limbs of 56 bits (possibly
#                                above 2^56, at the documented bounds), the
#                                canonical result as 56 bytes LE hex
#   fe448_oracle.py curves SEED  lines "ed x y n rx ry" (n·(x, y) on
#                                edwards448, coordinates LE hex, n hex),
#                                "dec y parity x" (decoding, x "-" when
#                                there is none) and "x448 k u r" (the
#                                RFC 7748 function, r "-" when all zero)
import random
import sys

P = 2**448 - 2**224 - 1
MASK = 2**56 - 1
D = P - 39081
L = 2**446 - 13818066809895115352007386748515426880336692474882178609894547503885
BX = 0x4f1970c66bed0ded221d15a622bf36da9e146570470f1767ea6de324a3d3a46412ae1af72ab66511433b80e18b00938e2626a82bc70cc05e
BY = 0x693f46716eb6bc248876203756c9c7624bea73736ca3984087789c1e05a0c2d73ad3ff1ce67c39c4fdbd132c4ed7c8ad9808795bf230fa14


def le(v):
    return (v % P).to_bytes(56, "little").hex()


def limbs_of(v):
    return [(v >> (56 * i)) & MASK for i in range(8)]


def value(limbs):
    return sum(l << (56 * i) for i, l in enumerate(limbs))


def hexlimbs(limbs):
    return " ".join("%x" % l for l in limbs)


def field_operands(rng, bound):
    """Limb vectors: edge values of the field, non-canonical forms and
    limbs at the given bound."""
    edges = [0, 1, 2, P - 1, P - 2, (P - 1) // 2, P, P + 1, 2**448 - 1, 2**448 - 2**224,
             2**224, 2**224 - 1, 2**224 + 1, 2**447, 2**56 - 1, 2**56, 39081, 39082]
    out = [limbs_of(v) for v in edges]
    out.append([bound - 1] * 8)
    out.append([bound - 1, 0] * 4)
    out.append([0, bound - 1] * 4)
    out.append([MASK] * 7 + [bound - 1])
    out.append([bound - 1] * 4 + [0] * 4)
    out.append([0] * 4 + [bound - 1] * 4)
    for _ in range(6):
        out.append([rng.randrange(bound) for _ in range(8)])
    for _ in range(6):
        out.append(limbs_of(rng.randrange(P)))
    return out


def field(seed):
    rng = random.Random(seed)
    tidy = 2**56 + 2**12
    rows = []
    big = field_operands(rng, 2**58)
    for a in big:
        for b in (big[::5] + [big[-1]]):
            rows.append(("mul", a, b, value(a) * value(b)))
        rows.append(("sqr", a, a, value(a) ** 2))
        rows.append(("mul39082", a, a, value(a) * 39082))
        rows.append(("bytes", a, a, value(a)))
    small = field_operands(rng, tidy)
    for a in small:
        for b in small[::4]:
            rows.append(("add", a, b, value(a) + value(b)))
        rows.append(("inv", a, a, pow(value(a), P - 2, P)))
        rows.append(("p34", a, a, pow(value(a), (P - 3) // 4, P)))
    subs_a = field_operands(rng, 2**60)
    subs_b = field_operands(rng, 2**58 - 8)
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
    y3 = (y1 * y2 - x1 * x2) * pow(1 - t, -1, P) % P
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
    u, v = (y * y - 1) % P, (D * y * y - 1) % P
    x2 = u * pow(v, P - 2, P) % P
    x = pow(x2, (P + 1) // 4, P)
    if (x * x - x2) % P:
        return None
    if x & 1 != parity:
        x = (P - x) % P
    return x


def x448(k, u):
    k = bytearray(k)
    k[0] &= 252
    k[55] |= 128
    k = int.from_bytes(k, "little")
    u = int.from_bytes(u, "little") % P
    x1, x2, z2, x3, z3, swap = u, 1, 0, u, 1, 0
    for t in reversed(range(448)):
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
        z2 = e * (aa + 39081 * e) % P
    if swap:
        x2, x3, z2, z3 = x3, x2, z3, z2
    return x2 * pow(z2, P - 2, P) % P


def curves(seed):
    rng = random.Random(seed)
    base = (BX, BY)
    # A point of order 4: its multiples are the whole torsion group.
    t4 = None
    while t4 is None:
        y = rng.randrange(P)
        x = ed_x(y, 0)
        if x is not None:
            q = ed_mul(L, (x, y))
            if ed_mul(2, q) != (0, 1):
                t4 = q
    points = [base, ed_add(base, t4), t4, ed_mul(2, t4), (0, 1), ed_mul(rng.randrange(L), base)]
    scalars = [0, 1, 2, 3, 4, L - 1, L, L + 1, 4 * L - 1, 4 * L, 2**446, 2**447 + 5,
               2**448 - 1, 2**912 - 1]
    scalars += [rng.randrange(2**448) for _ in range(4)] + [rng.randrange(2**912) for _ in range(3)]
    for pt in points:
        for n in scalars:
            r = ed_mul(n, pt)
            print("ed", le(pt[0]), le(pt[1]), "%x" % n, le(r[0]), le(r[1]))
    for y in [0, 1, P - 1, BY, 2, 3] + [rng.randrange(P) for _ in range(20)]:
        for parity in (0, 1):
            x = ed_x(y, parity)
            print("dec", le(y), parity, "-" if x is None else le(x))
    # u values: random, of low order, and non-canonical (p and above).
    us = [rng.randrange(2**448).to_bytes(56, "little") for _ in range(8)]
    us += [v.to_bytes(56, "little") for v in (0, 1, P - 1, P, P + 1, 2**448 - 1, 5)]
    for u in us:
        for _ in range(2):
            k = rng.randrange(2**448).to_bytes(56, "little")
            r = x448(k, u)
            print("x448", k.hex(), u.hex(), "-" if r == 0 else le(r))


if __name__ == "__main__":
    {"field": field, "curves": curves}[sys.argv[1]](int(sys.argv[2]))
