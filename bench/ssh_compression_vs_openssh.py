"""Whole-process SSH session throughput with compression on, vendrel-session
(setting Compression = 1) beside OpenSSH's ssh -C, against one sshd with
`Compression yes` on loopback, one cipher (aes128-ctr + hmac-sha2-256).

Per data kind (log-like text, random bytes) and direction:
  upload:   the file as input frames into `wc -c` (ssh: the file on its stdin)
  download: `cat` of the file, output frames drained (ssh: into wc -c)
The byte counts are checked on both sides; rows with compression off on the
same sshd are given for reference.

Usage: ssh_compression_vs_openssh.py BIN_DIR [MIB]  (256 MiB by default: zlib is
the bottleneck, at a few tens of MiB/s)
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import ssh_session_vs_openssh as sv

CIPHER, MAC = "aes128-ctr", "hmac-sha2-256"
WORDS = ("accepted connection session user request handler worker queue cache miss hit "
         "timeout retry backend upstream latency bytes sent received closed opened index "
         "commit flush buffer disk read write error warning info debug trace").split()


def make_text(path, nbytes):
    """Log-like text: 8 MiB of varied lines (well past zlib's 32 KiB
    window), repeated to `nbytes`."""
    rng = random.Random(24)
    lines, size, t = [], 0, 1_700_000_000.0
    while size < 8 << 20:
        t += rng.random() * 0.05
        line = "%s.%03d %-5s [%s-%d] %s id=%08x took=%dms\n" % (
            time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)), int(t * 1000) % 1000,
            rng.choice(("INFO", "DEBUG", "WARN", "ERROR")), rng.choice(WORDS),
            rng.randrange(16), " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 9))),
            rng.getrandbits(32), rng.randrange(2000))
        lines.append(line)
        size += len(line)
    block = "".join(lines).encode()
    with open(path, "wb") as f:
        left = nbytes
        while left:
            f.write(block[:left])
            left -= min(left, len(block))


def ssh_timed(cmd, stdin):
    """Runs ssh with its output into wc -c; (seconds, bytes counted)."""
    t0 = time.monotonic()
    with subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.PIPE) as ssh, \
            subprocess.Popen(["wc", "-c"], stdin=ssh.stdout, stdout=subprocess.PIPE) as wc:
        ssh.stdout.close()
        counted = wc.communicate()[0]
        if ssh.wait() != 0:
            raise RuntimeError("ssh failed: %d" % ssh.returncode)
    return time.monotonic() - t0, int(counted)


def check_ssh_compression(sshd, folder, on):
    """What ssh negotiates, from its debug output (an untimed run)."""
    err = subprocess.run(sv.ssh_cmd(sshd, folder, CIPHER, MAC, "-v", *(["-C"] if on else []))
                         + ["true"], capture_output=True, text=True, check=True).stderr
    want = "compression: zlib@openssh.com" if on else "compression: none"
    assert want in err, [l for l in err.splitlines() if "compression" in l]


def check_ours_compression(session, on):
    started = any(l.startswith("Initialised") and "zlib" in l and "compression" in l
                  for l in session.log)
    assert started == on, [l for l in session.log if "ompress" in l]


def main():
    exe = os.path.join(sys.argv[1], "vendrel-session")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    folder = tempfile.mkdtemp(prefix="vendrel-bench-")
    try:
        run(exe, mib, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)  # the keys and both data files


def run(exe, mib, folder):
    nbytes = mib << 20
    zvk, ours_line, theirs_line = sv.keys(folder)
    files = {"text": os.path.join(folder, "text"), "random": os.path.join(folder, "random")}
    make_text(files["text"], nbytes)
    subprocess.run(["head", "-c", str(nbytes), "/dev/urandom"],
                   stdout=open(files["random"], "wb"), check=True)
    sshd = sv.sshd_peer.Sshd(extra="Ciphers %s\nMACs %s\nCompression yes\n"
                             "PermitRootLogin prohibit-password\n" % (CIPHER, MAC),
                             log_level="INFO")
    print("%s + %s, %d MiB per transfer" % (CIPHER, MAC, mib))
    print("%-36s %10s %10s %7s" % ("case", "ours MiB/s", "ssh MiB/s", "ratio"))
    try:
        sshd.authorize(ours_line)
        sshd.authorize(theirs_line)
        for on in (True, False):
            check_ssh_compression(sshd, folder, on)
            settings = {"Compression": "1" if on else "0"}
            flag = ["-C"] if on else []
            for kind, path in files.items():
                up, code, s = sv.time_ours_upload(exe, sshd, zvk, nbytes, source=path,
                                                  command="wc -c", settings=settings)
                assert int(bytes(s.data)) == nbytes and code[0] == 0, (s.data, code)
                check_ours_compression(s, on)
                with open(path, "rb") as src:
                    t0 = time.monotonic()
                    n = subprocess.run(sv.ssh_cmd(sshd, folder, CIPHER, MAC, *flag) + ["wc -c"],
                                       stdin=src, capture_output=True, check=True).stdout
                    ssh_up = time.monotonic() - t0
                assert int(n) == nbytes, (n, nbytes)
                down, _, s = sv.time_ours_download(exe, sshd, zvk, path, nbytes, settings)
                check_ours_compression(s, on)
                ssh_down, n = ssh_timed(sv.ssh_cmd(sshd, folder, CIPHER, MAC, *flag)
                                        + ["cat " + path], subprocess.DEVNULL)
                assert n == nbytes, (n, nbytes)
                for what, a, b in (("upload", up, ssh_up), ("download", down, ssh_down)):
                    print("%-36s %10.1f %10.1f %7.2f" % (
                        "%s %s compression %s" % (what, kind, "on" if on else "off"),
                        mib / a, mib / b, b / a), flush=True)
    finally:
        sshd.cleanup()


if __name__ == "__main__":
    main()
