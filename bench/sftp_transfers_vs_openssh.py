"""Transfers through the Files tab's model (bench/sftp_transfer_timing.cpp)
beside OpenSSH's sftp, all against one sshd (`Subsystem sftp
internal-sftp`) on loopback, as root, in one run:

- get and put of 1 GiB: the model from the command to the history row done,
  sftp -b with -B 32768 -R 32, the ratio per direction (sftp's time / ours,
  goal >= 1.0); beside it the helper alone on the same sshd and file
  (bench/sftp_vs_openssh.py's driver), so the application's own cost shows;
- trees of 1,000 x 4 KiB (10 folders) and 10,000 x 1 KiB both ways beside
  sftp -r (files/s, ratio);
- the longest gap of a 10 ms timer on the model's thread during each 1 GiB
  transfer (goal < 50 ms), and the model process's own CPU time per item.

sftp's times are less the time of a session that only runs "pwd".

Usage: sftp_transfers_vs_openssh.py BIN_DIR [MIB]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import keys  # noqa: E402
import sftp_vs_openssh  # noqa: E402


def make_tree(root, folders, per, size):
    block = os.urandom(size)
    for d in range(folders):
        sub = os.path.join(root, "d%02d" % d) if folders > 1 else root
        os.makedirs(sub, exist_ok=True)
        for i in range(per):
            with open(os.path.join(sub, "f%05d" % i), "wb") as f:
                f.write(block)


def sftp_batch(key, sshd, tmp, lines, extra=()):
    batch = os.path.join(tmp, "batch")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    t0 = time.monotonic()
    subprocess.run(["sftp", "-q", *extra, "-b", batch, "-i", key, "-P", str(sshd.port),
                    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                    "root@127.0.0.1"], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - t0


def main():
    bindir = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    bench = os.path.join(bindir, "sftp_transfer_timing")
    tmp = tempfile.mkdtemp(prefix="vendrel-sftp-transfer-bench-")
    os.chmod(tmp, 0o755)
    sshd = None
    try:
        zvk, our_line, their_line = keys(tmp)
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\n", log_level="INFO")
        sshd.authorize(our_line)
        sshd.authorize(their_line)
        remote, local = os.path.join(tmp, "remote"), os.path.join(tmp, "local")
        theirs_dir = os.path.join(tmp, "theirs")
        for d in (remote, os.path.join(local, "put"), theirs_dir):
            os.makedirs(d)
        with open(os.path.join(remote, "big"), "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(mib):
                f.write(block)
        shutil.copy(os.path.join(remote, "big"), os.path.join(local, "put", "big"))
        for where in (remote, os.path.join(local, "put")):
            make_tree(os.path.join(where, "t1000"), 10, 100, 4096)
            make_tree(os.path.join(where, "t10000"), 1, 10000, 1024)
        key = os.path.join(tmp, "id_ed25519")

        login = sftp_batch(key, sshd, tmp, ["pwd"])
        fast = ("-B", "32768", "-R", "32")
        theirs = {
            "get_big": sftp_batch(key, sshd, tmp, ["get %s/big %s/big" % (remote, theirs_dir)],
                                  fast) - login,
            "put_big": sftp_batch(key, sshd, tmp, ["put %s/put/big %s/big.up" % (local, theirs_dir)],
                                  fast) - login,
        }
        for tree in ("t1000", "t10000"):
            theirs["get_" + tree] = sftp_batch(
                key, sshd, tmp, ["get -r %s/%s %s/%s.get" % (remote, tree, theirs_dir, tree)]) - login
            theirs["put_" + tree] = sftp_batch(
                key, sshd, tmp, ["put -r %s/put/%s %s/%s.put" % (local, tree, theirs_dir, tree)]) - login
        shutil.rmtree(theirs_dir, ignore_errors=True)

        state = os.path.join(tmp, "state")
        env = dict(os.environ, HOME=os.path.join(state, "home"),
                   XDG_DATA_HOME=os.path.join(state, "data"),
                   XDG_CONFIG_HOME=os.path.join(state, "config"),
                   XDG_CACHE_HOME=os.path.join(state, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(state, "runtime"),
                   VENDREL_HELPER_DIR=bindir)
        for k in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[k], mode=0o700, exist_ok=True)
        out = subprocess.run([bench, str(sshd.port), zvk, remote, local], env=env, check=True,
                             capture_output=True, text=True, timeout=7200).stdout
        mine = dict(line.split(None, 1) for line in out.splitlines() if line.strip())

        # The helper alone, same sshd and file.
        small = os.path.join(tmp, "small")
        os.mkdir(small)
        helper = sftp_vs_openssh.ours(os.path.join(bindir, "vendrel-session"), zvk, sshd,
                                      os.path.join(remote, "big"), small)

        for way in ("get", "put"):
            ours_s = float(mine[way + "_big_s"])
            print("%s %d MiB: model %.2f s (%.0f MiB/s), sftp -B 32768 -R 32 %.2f s (%.0f MiB/s), "
                  "ratio %.2f; helper alone %.2f s, ratio %.2f; the model's own CPU %s s; "
                  "longest 10 ms timer gap %s ms"
                  % (way, mib, ours_s, mib / ours_s, theirs[way + "_big"],
                     mib / theirs[way + "_big"], theirs[way + "_big"] / ours_s, helper[way],
                     theirs[way + "_big"] / helper[way], mine[way + "_big_cpu_s"],
                     mine[way + "_big_longest_gap_ms"]))
        for tree, files in (("t1000", 1000), ("t10000", 10000)):
            for way in ("get", "put"):
                ours_s = float(mine["%s_%s_s" % (way, tree)])
                their_s = theirs["%s_%s" % (way, tree)]
                print("%s %d files: model %.2f s (%.0f files/s; the model's own CPU %s s), "
                      "sftp -r %.2f s (%.0f files/s), ratio %.2f"
                      % (way, files, ours_s, files / ours_s, mine["%s_%s_cpu_s" % (way, tree)],
                         their_s, files / their_s, their_s / ours_s))
    finally:
        if sshd:
            sshd.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
