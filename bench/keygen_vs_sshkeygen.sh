#!/usr/bin/env bash
# Key generation by vendrel-keygen (one whole key job: process start,
# hello, request, result) beside ssh-keygen (a fresh output file each run),
# in one run: median wall time over repeated runs, the ratio of the
# medians (goal <= 1.0) and peak resident memory.
# Usage: bench/keygen_vs_sshkeygen.sh [build dir] [runs]
set -euo pipefail
build=${1:-build/default}
# bench/run passes the bin folder itself.
[[ -x "$build/bin/vendrel-keygen" ]] || build=$(dirname "$build")
runs=${2:-15}
exec /usr/bin/python3 - "$build/bin/vendrel-keygen" "$runs" <<'PY'
import os, statistics, struct, subprocess, sys, tempfile, time
exe, runs = sys.argv[1], int(sys.argv[2])

def string(b):
    return struct.pack(">I", len(b)) + b

def request(alg, bits):
    payload = b"\0" + string(alg.encode()) + struct.pack(">I", bits) + string(b"") + string(b"") + b"\3"
    return b"\x0d" + struct.pack(">I", len(payload)) + payload

def last_frame(out):
    pos, last = 0, (None, None)
    while pos + 5 <= len(out):
        n = struct.unpack(">I", out[pos + 1:pos + 5])[0]
        last = (out[pos], out[pos + 5] if n else None)
        pos += 5 + n
    return last

def run_one(argv, data, env, memfile):
    # The program's own peak resident size comes from /usr/bin/time (a
    # forked Python would count its own pages before exec); the wall time
    # is taken around the whole run.
    t = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memfile] + argv, input=data,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    elapsed = time.perf_counter() - t
    if p.returncode != 0:
        sys.exit("%s failed" % argv[0])
    with open(memfile) as f:
        rss = int(f.read().split()[-1])
    return elapsed, rss, p.stdout

with tempfile.TemporaryDirectory(prefix="vendrel-keygen-bench-") as tmp:
    env = dict(os.environ, ZARVODIR=os.path.join(tmp, "zarvo"))
    mem = os.path.join(tmp, "peak")
    print("%-14s %12s %12s %7s %10s %10s" % ("key", "ours ms", "ssh-keygen", "ratio",
                                               "ours KiB", "theirs KiB"))
    for alg, bits in (("rsa", 2048), ("rsa", 3072), ("rsa", 4096), ("ed25519", 0)):
        ours, theirs, mem_o, mem_t = [], [], 0, 0
        for i in range(runs):
            t, rss, out = run_one([exe], request(alg, bits), env, mem)
            if last_frame(out)[:2] != (145, 1):
                sys.exit("the key job failed")
            ours.append(t); mem_o = max(mem_o, rss)
            path = os.path.join(tmp, "k%d" % i)
            for f in (path, path + ".pub"):
                if os.path.exists(f):
                    os.unlink(f)
            argv = ["ssh-keygen", "-q", "-t", alg, "-N", "", "-f", path]
            if bits:
                argv += ["-b", str(bits)]
            t, rss, _ = run_one(argv, b"", env, mem)
            theirs.append(t); mem_t = max(mem_t, rss)
        mo, mt = statistics.median(ours) * 1000, statistics.median(theirs) * 1000
        name = "%s %d" % (alg, bits) if bits else alg
        print("%-14s %12.1f %12.1f %7.2f %10d %10d" % (name, mo, mt, mo / mt, mem_o, mem_t))
PY
