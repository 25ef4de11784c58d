"""The Files tab's widgets (bench/sftp_panes_timing.cpp) under Xvfb beside
OpenSSH's sftp, all against one sshd (`Subsystem sftp internal-sftp`) on
loopback, as root. Each figure is the median of RUNS runs, ours and
sftp's taken in turn:

- a 100,000-entry folder (99,998 files with "." and ".."): the remote
  pane from the request to its rows built and to their first paint,
  beside sftp -b
  with `ls -1` (less a session that only runs "pwd"), the ratio (sftp's
  time / ours); peak RSS of our process and of its vendrel-session
  (before the listing and after), and of sftp (with its ssh: the largest
  of the two, /usr/bin/time -v) for `pwd` and for the listing;
- 10,000 rows scrolled a page at a time down and back up, each page
  painted (time per page, pages per second);
- the longest gap of a 10 ms timer on the GUI thread while the whole
  browser view, its history strip showing the bar, downloads 1 GiB;
  beside it the time of sftp's get of the same file (a picture of the
  view halfway goes to BIN_DIR/../bench-pictures/).

The machine may be shared: say so with the figures.

Usage: sftp_panes_vs_openssh.py BIN_DIR [RUNS]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import keys  # noqa: E402
from xvfb_session import Xvfb  # noqa: E402

BIG = 99998
SCROLL = 10000
MIB = 1024


def touch_many(folder, count, prefix="f"):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        os.close(os.open(os.path.join(folder, "%s%06d" % (prefix, i)), os.O_CREAT | os.O_WRONLY))


def sftp_batch(key, sshd, tmp, lines):
    """(seconds, peak RSS KiB of sftp and its ssh) of one sftp -b session."""
    batch = os.path.join(tmp, "batch")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    t0 = time.monotonic()
    run = subprocess.run(["/usr/bin/time", "-v", "sftp", "-q", "-b", batch, "-i", key,
                          "-P", str(sshd.port), "-o", "StrictHostKeyChecking=no",
                          "-o", "UserKnownHostsFile=/dev/null", "root@127.0.0.1"],
                         check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - t0
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    return seconds, int(rss.group(1)) if rss else 0


def ours(bench, env, mode, port, zvk, remote, local):
    out = subprocess.run([bench, mode, str(port), zvk, remote, local], env=env, check=True,
                         capture_output=True, text=True, timeout=3600).stdout
    return {k: v for k, v in (line.split(None, 1) for line in out.splitlines() if line.strip())}


def med(values):
    return statistics.median(values)


def main():
    bindir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bench = os.path.join(bindir, "sftp_panes_timing")
    tmp = tempfile.mkdtemp(prefix="vendrel-sftp-panes-bench-")
    os.chmod(tmp, 0o755)
    sshd = xvfb = None
    try:
        zvk, our_line, their_line = keys(tmp)
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\n", log_level="INFO")
        sshd.authorize(our_line)
        sshd.authorize(their_line)
        key = os.path.join(tmp, "id_ed25519")
        big = os.path.join(tmp, "many")
        touch_many(big, BIG)
        scroll = os.path.join(tmp, "rows")
        touch_many(scroll, SCROLL)
        files = os.path.join(tmp, "files")
        os.makedirs(files)
        block = os.urandom(1 << 20)
        with open(os.path.join(files, "big"), "wb") as f:
            for _ in range(MIB):
                f.write(block)
        local = os.path.join(tmp, "local")
        os.makedirs(local)

        xvfb = Xvfb()
        state = os.path.join(tmp, "state")
        env = xvfb.env(dict(os.environ, HOME=os.path.join(state, "home"),
                            XDG_DATA_HOME=os.path.join(state, "data"),
                            XDG_CONFIG_HOME=os.path.join(state, "config"),
                            XDG_CACHE_HOME=os.path.join(state, "cache"),
                            XDG_RUNTIME_DIR=os.path.join(state, "runtime"),
                            VENDREL_HELPER_DIR=bindir))
        for k in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[k], mode=0o700, exist_ok=True)

        fig = {k: [] for k in ("login", "login_rss", "their_list", "their_rss", "our_list", "our_built",
                               "rss_model0", "rss_helper0", "rss_model", "rss_helper",
                               "page_ms", "page_max_ms", "pages_s", "gap", "our_get", "their_get")}
        rows = pages = per_page = listed = "?"
        for _ in range(runs):
            s, rss = sftp_batch(key, sshd, tmp, ["pwd"])
            fig["login"].append(s)
            fig["login_rss"].append(rss)
            s, rss = sftp_batch(key, sshd, tmp, ["ls -1 %s" % big])
            fig["their_list"].append(s)
            fig["their_rss"].append(rss)
            m = ours(bench, env, "list", sshd.port, zvk, big, local)
            listed = m["list_rows"]
            fig["our_list"].append(float(m["list_painted_s"]))
            fig["our_built"].append(float(m["list_built_s"]))
            for k, name in (("rss_model0", "rss_before_model_kib"), ("rss_helper0", "rss_before_helper_kib"),
                            ("rss_model", "rss_model_kib"), ("rss_helper", "rss_helper_kib")):
                fig[k].append(int(m[name]))
        for _ in range(runs):
            m = ours(bench, env, "scroll", sshd.port, zvk, scroll, local)
            rows, pages, per_page = m["scroll_rows"], m["scroll_pages"], m["scroll_rows_per_page"]
            fig["page_ms"].append(float(m["scroll_page_median_ms"]))
            fig["page_max_ms"].append(float(m["scroll_page_max_ms"]))
            fig["pages_s"].append(float(m["scroll_pages_per_s"]))
        for _ in range(runs):
            target = os.path.join(local, "big")
            picture = os.path.join(os.path.abspath(os.path.join(bindir, "..")), "bench-pictures",
                                   "sftp-strip-download.png")
            os.makedirs(os.path.dirname(picture), exist_ok=True)
            m = ours(bench, dict(env, VN_BENCH_PICTURE=picture), "strip", sshd.port, zvk, files, local)
            assert m["strip_shown"] == "1" and int(m["strip_bytes"]) == MIB << 20, m
            assert os.path.getsize(target) == MIB << 20
            os.remove(target)
            fig["gap"].append(float(m["strip_longest_gap_ms"]))
            fig["our_get"].append(float(m["strip_download_s"]))
            s, _ = sftp_batch(key, sshd, tmp, ["get %s/big %s" % (files, target)])
            os.remove(target)
            fig["their_get"].append(s - med(fig["login"]))

        login = med(fig["login"])
        their_list = med(fig["their_list"]) - login
        our_list = med(fig["our_list"])
        print("runs %d each, medians; the machine was shared with other work" % runs)
        print("list %s rows: remote pane request->painted %.3f s (rows built at %.3f s), sftp ls -1 %.3f s "
              "(less %.3f s login), ratio %.2f"
              % (listed, our_list, med(fig["our_built"]), their_list, login, their_list / our_list))
        print("peak RSS: our process %d KiB (%d before the listing), its vendrel-session %d KiB (%d before); "
              "sftp+ssh largest %d KiB for ls -1 (%d for pwd)"
              % (med(fig["rss_model"]), med(fig["rss_model0"]), med(fig["rss_helper"]),
                 med(fig["rss_helper0"]), med(fig["their_rss"]), med(fig["login_rss"])))
        print("scroll %s rows, %s rows a page, %s pages down and up: %.2f ms a page (worst %.2f ms), "
              "%.0f pages/s" % (rows, per_page, pages, med(fig["page_ms"]), med(fig["page_max_ms"]),
                                med(fig["pages_s"])))
        print("1 GiB download with the browser view and its strip on screen: longest 10 ms timer gap "
              "%.1f ms (runs: %s); download %.2f s, sftp get %.2f s"
              % (med(fig["gap"]), ", ".join("%.1f" % g for g in fig["gap"]), med(fig["our_get"]),
                 med(fig["their_get"])))
    finally:
        if xvfb:
            xvfb.close()
        if sshd:
            sshd.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
