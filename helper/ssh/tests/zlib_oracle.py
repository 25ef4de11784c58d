#!/usr/bin/python3
"""Python's zlib as a test peer. Standard input and output are runs of
chunks, each a 4-byte big-endian length and the bytes.

  inflate                        inflate each chunk as the next part of one stream
  deflate LEVEL STRATEGY MEMLEVEL  compress each chunk, ending with a sync flush
"""
import struct
import sys
import zlib


def read_chunks(data):
    chunks, pos = [], 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        chunks.append(data[pos + 4:pos + 4 + n])
        pos += 4 + n
    return chunks


def main():
    chunks = read_chunks(sys.stdin.buffer.read())
    out = sys.stdout.buffer
    mode = sys.argv[1]
    if mode == "inflate":
        d = zlib.decompressobj()
        for c in chunks:
            try:
                got = d.decompress(c)
            except zlib.error as e:
                sys.stderr.write("inflate: %s\n" % e)
                sys.exit(2)
            if d.unconsumed_tail or d.eof:
                sys.stderr.write("inflate: stream ended early\n")
                sys.exit(2)
            out.write(struct.pack(">I", len(got)) + got)
    elif mode == "deflate":
        level, strategy, memlevel = (int(a) for a in sys.argv[2:5])
        c = zlib.compressobj(level, zlib.DEFLATED, 15, memlevel, strategy)
        for p in chunks:
            got = c.compress(p) + c.flush(zlib.Z_SYNC_FLUSH)
            out.write(struct.pack(">I", len(got)) + got)
    else:
        sys.exit("unknown mode " + mode)


main()
