#!/usr/bin/env bash
# Our packet compressor beside Python's zlib (the system zlib, level 6) on
# the same data: helper/ sources as text and 4 MiB of random bytes, in
# 16 KiB packets with a partial flush after each, as SSH sends them.
set -uo pipefail
bin=${1:-build/default/bin}
cd "$(dirname "$0")/.."
if [[ ! -x /usr/bin/python3 ]]; then
  echo "zlib_vs_python: no /usr/bin/python3, skipped"
  exit 0
fi
/usr/bin/python3 - <<'PY'
import os, pathlib, random, time, zlib
paths = sorted(str(p) for p in pathlib.Path("helper").rglob("*")
               if p.is_file() and p.suffix in (".cpp", ".h"))
text = b"".join(open(p, "rb").read() for p in paths)
rnd = random.Random(1).randbytes(4 << 20)
for name, data in (("text", text), ("random", rnd)):
    best = None
    for _ in range(5):
        t = time.perf_counter()
        c = zlib.compressobj(6)
        out = 0
        for pos in range(0, len(data), 16384):
            out += len(c.compress(data[pos:pos + 16384]) + c.flush(zlib.Z_PARTIAL_FLUSH))
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    print("python zlib level 6 %-6s %8.1f MB/s  ratio %.3f  (%d bytes)"
          % (name, len(data) / best / 1e6, out / len(data), len(data)))
PY
if [[ -x "$bin/zlib_bench" ]]; then
  "$bin/zlib_bench" --benchmark_filter=BM_Compress --benchmark_min_time=0.5 2>/dev/null |
    awk '/BM_Compress/ { print "ours                  " $0 }'
fi
