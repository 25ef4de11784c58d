"""A model of the random pool's generator over hashlib.sha256, for
comparison with the C++ generator. Reads a scenario file, one operation
per line, and prints the bytes of every read in hex:

clock T          the time in milliseconds from now on
seed HEX         a reseed with these seed bytes
read N           N bytes of output
noise SRC HEX    an entropy contribution from source SRC
counter N        set the output counter to N (both sides)
"""
import hashlib
import sys

NPOOLS = 32


class Generator:
    def __init__(self):
        self.generator = None
        self.keymaker = None
        self.counter = 0
        self.source_counters = [0] * 17
        self.pools = [hashlib.sha256() for _ in range(NPOOLS)]
        self.until_reseed = 0
        self.reseeds = 0
        self.last_reseed = 0
        self.now = 0

    def begin(self):
        assert self.keymaker is None
        self.keymaker = self.generator if self.generator else hashlib.sha256()
        self.generator = None
        self.keymaker.update(b"R")

    def finish(self):
        key = self.keymaker.digest()
        self.keymaker = None
        self.generator = hashlib.sha256(key)
        self.until_reseed = 64
        self.last_reseed = self.now

    def read(self, n):
        out = b""
        while len(out) < n:
            c = self.generator.copy()
            c.update(b"G" + self.counter.to_bytes(16, "little"))
            self.counter = (self.counter + 1) % (1 << 128)
            out += c.digest()[: n - len(out)]
        self.begin()
        self.finish()
        return out

    def add_entropy(self, source, data):
        self.source_counters[source] = (self.source_counters[source] + 1) % (1 << 32)
        count = self.source_counters[source]
        pool = 0
        while pool < NPOOLS - 1 and not (count >> pool) & 1:
            pool += 1
        self.pools[pool].update(data)
        if pool == 0:
            self.until_reseed = max(0, self.until_reseed - len(data))
        if self.until_reseed > 0 or self.now - self.last_reseed < 100:
            return
        self.begin()
        self.reseeds = (self.reseeds + 1) % (1 << 32)
        for i in range(NPOOLS):
            self.keymaker.update(self.pools[i].digest())
            self.pools[i] = hashlib.sha256()
            if (self.reseeds >> i) & 1:
                break
        self.finish()


def main():
    g = Generator()
    for line in open(sys.argv[1]):
        op, *args = line.split()
        if op == "clock":
            g.now = int(args[0])
        elif op == "seed":
            g.begin()
            g.keymaker.update(bytes.fromhex(args[0]) if args else b"")
            g.finish()
        elif op == "read":
            print(g.read(int(args[0])).hex())
        elif op == "noise":
            g.add_entropy(int(args[0]), bytes.fromhex(args[1]))
        elif op == "counter":
            g.counter = int(args[0])
        else:
            raise ValueError(op)


main()
