"""The Files tab's model (bench/sftp_model_timing.cpp) beside OpenSSH's sftp,
both against one sshd (`Subsystem sftp internal-sftp`) on loopback, as root:

- a 100,000-entry folder (99,998 files with "." and ".."): the model's
  request to `entries` published, its listing order alone, peak RSS; sftp
  -b with `ls -1` on the same folder; the ratio (sftp's time / ours, goal
  >= 1.0);
- recursive delete of a 10,000-file tree (100 folders of 100 files) through
  the model, beside sftp -b with `rm folder/*` and `rmdir` per folder
  (files/s each);
- a 10,000-entry local listing on the model's thread beside a 10 ms timer.

sftp's times are less the time of a session that only runs "pwd" (ours are
timed from the request on, the model already connected).

Usage: sftp_model_vs_openssh.py BIN_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import keys  # noqa: E402

BIG = 99998
FOLDERS, FILES = 100, 100


def touch_many(folder, count, prefix="f"):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        os.close(os.open(os.path.join(folder, "%s%06d" % (prefix, i)), os.O_CREAT | os.O_WRONLY))


def make_tree(root):
    for d in range(FOLDERS):
        touch_many(os.path.join(root, "d%03d" % d), FILES)


def sftp_batch(key, sshd, tmp, lines):
    batch = os.path.join(tmp, "batch")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    t0 = time.monotonic()
    subprocess.run(["sftp", "-q", "-b", batch, "-i", key, "-P", str(sshd.port),
                    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                    "root@127.0.0.1"], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - t0


def main():
    bindir = sys.argv[1]
    bench = os.path.join(bindir, "sftp_model_timing")
    tmp = tempfile.mkdtemp(prefix="vendrel-sftp-model-bench-")
    os.chmod(tmp, 0o755)
    sshd = None
    try:
        zvk, our_line, their_line = keys(tmp)
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\n", log_level="INFO")
        sshd.authorize(our_line)
        sshd.authorize(their_line)
        big = os.path.join(tmp, "many")
        touch_many(big, BIG)
        ours_tree, their_tree = os.path.join(tmp, "tree-ours"), os.path.join(tmp, "tree-theirs")
        make_tree(ours_tree)
        make_tree(their_tree)
        local = os.path.join(tmp, "local")
        touch_many(local, 10000)
        key = os.path.join(tmp, "id_ed25519")

        login = sftp_batch(key, sshd, tmp, ["pwd"])
        their_list = sftp_batch(key, sshd, tmp, ["ls -1 %s" % big]) - login
        lines = []
        for d in range(FOLDERS):
            sub = "%s/d%03d" % (their_tree, d)
            lines += ["rm %s/*" % sub, "rmdir %s" % sub]
        lines.append("rmdir %s" % their_tree)
        their_delete = sftp_batch(key, sshd, tmp, lines) - login
        assert not os.path.exists(their_tree)

        state = os.path.join(tmp, "state")
        env = dict(os.environ, HOME=os.path.join(state, "home"),
                   XDG_DATA_HOME=os.path.join(state, "data"),
                   XDG_CONFIG_HOME=os.path.join(state, "config"),
                   XDG_CACHE_HOME=os.path.join(state, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(state, "runtime"),
                   VENDREL_HELPER_DIR=bindir)
        for k in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[k], mode=0o700, exist_ok=True)
        out = subprocess.run([bench, str(sshd.port), zvk, big, ours_tree, local], env=env,
                             check=True, capture_output=True, text=True, timeout=3600).stdout
        mine = dict(line.split(None, 1) for line in out.splitlines() if line.strip())
        files = FOLDERS * FILES
        ours_list = float(mine["list_open_s"])
        print("list %s entries (%s shown): model request->entries %.3f s (raw reply %s s, "
              "listing order %s s), sftp ls -1 %.3f s, ratio %.2f"
              % (mine["list_entries"], mine["list_shown"], ours_list, mine["list_raw_s"],
                 mine["list_sort_s"], their_list, their_list / ours_list))
        print("peak RSS: model process %s KiB, its vendrel-session %s KiB"
              % (mine["peak_rss_model_kib"], mine["peak_rss_helper_kib"]))
        ours_delete = float(mine["delete_s"])
        print("delete %d files in %d folders: model %.2f s (%.0f files/s), sftp rm/rmdir %.2f s "
              "(%.0f files/s), ratio %.2f%s"
              % (files, FOLDERS, ours_delete, files / ours_delete, their_delete,
                 files / their_delete, their_delete / ours_delete,
                 "" if mine["delete_gone"] == "1" else " (TREE STILL THERE)"))
        print("local listing %s entries on the model's thread: %s s, longest 10 ms timer gap %s ms"
              % (mine["local_entries"], mine["local_reload_s"], mine["local_longest_gap_ms"]))
    finally:
        if sshd:
            sshd.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
