"""Throughput of a local port forwarding: vendrel-session's `L` forwarding
beside `ssh -N -L`, both to the same sshd on loopback (aes128-gcm for
both). Through each forwarding, socat sends MIB MiB of zeros to a sink
behind the server that answers with the byte count once the stream has
ended (upload), and fetches MIB MiB from a source behind the server
(download). hyperfine times both clients in one run.

Below the table, a "cpu" line per direction: the CPU time (user and
system) each client process spends per MiB moved, the median of CPU_RUNS
checked passes with the clients alternating. On a loaded machine the
times above swing from run to run while this cost barely moves, so it
tells a slower build from a busier machine.

Usage: portfwd_vs_ssh.py BIN_DIR [MIB]
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
from ssh_session_vs_openssh import Ours, keys, ssh_cmd  # noqa: E402

CIPHER = "aes128-gcm@openssh.com"
CPU_RUNS = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    """User and system CPU time of a running process, all its threads."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
        # Scheduler statistics count nanoseconds; the stat file only ticks.
        return sum(int(open("/proc/%d/task/%s/schedstat" % (pid, t)).read().split()[0])
                   for t in tasks) / 1e9
    except (OSError, ValueError, IndexError):
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_listening(port, proc=None, deadline=60.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("process ended before listening on %d" % port)
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def main():
    exe = os.path.join(sys.argv[1], "vendrel-session")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    nbytes = mib << 20
    folder = tempfile.mkdtemp(prefix="vendrel-bench-pf-")
    zvk, ours_line, theirs_line = keys(folder)
    procs = []
    # A quiet sshd: its debug log costs it time per packet and per window
    # adjustment, which weighs on whichever client makes more of them.
    sshd = sshd_peer.Sshd(extra="Ciphers %s\nPermitRootLogin prohibit-password\n" % CIPHER,
                          log_level="INFO")
    try:
        sshd.authorize(ours_line)
        sshd.authorize(theirs_line)
        sink, source = free_port(), free_port()
        procs.append(subprocess.Popen(["socat", "-t", "600", "TCP-LISTEN:%d,bind=127.0.0.1,"
                                       "reuseaddr,fork" % sink, "EXEC:wc -c"]))
        procs.append(subprocess.Popen(["socat", "-U", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,"
                                       "fork" % source, "EXEC:head -c %d /dev/zero" % nbytes],
                                      stderr=subprocess.DEVNULL))  # the probes' broken pipes
        wait_listening(sink)
        wait_listening(source)

        ours_up, ours_down, ssh_up, ssh_down = (free_port() for _ in range(4))
        s = Ours(exe, sshd, zvk, {"NoPTY": "1", "RemoteCommand": "sleep 3600",
                                  "PortForwardings": "L%d=127.0.0.1:%d,L%d=127.0.0.1:%d"
                                  % (ours_up, sink, ours_down, source)})
        try:
            s.until_started()
        except RuntimeError as e:
            print("vendrel-session cannot log in yet (%s); skipped" % e)
            return
        stop = threading.Event()

        def pump():
            while not stop.is_set() and s.exit is None:
                try:
                    s.step(0.5)
                except fd.HelperTimeout:
                    pass
        t = threading.Thread(target=pump, daemon=True)
        t.start()
        theirs = subprocess.Popen(ssh_cmd(sshd, folder, CIPHER, None, "-N", "-o",
                                          "ExitOnForwardFailure=yes",
                                          "-L", "%d:127.0.0.1:%d" % (ssh_up, sink),
                                          "-L", "%d:127.0.0.1:%d" % (ssh_down, source)))
        procs.append(theirs)
        for p in (ours_up, ours_down):
            wait_listening(p)
        for p in (ssh_up, ssh_down):
            wait_listening(p, theirs)

        def up(port):
            return ("head -c %d /dev/zero | socat -t 600 - TCP:127.0.0.1:%d" % (nbytes, port))

        def down(port):
            return "socat -u TCP:127.0.0.1:%d - | wc -c" % port

        # Checked passes before timing (every byte must arrive), each
        # client's CPU time taken around its own.
        cpu = {k: [] for k in ("ours upload", "ssh upload", "ours download", "ssh download")}
        passes = (("ours upload", s.d.proc.pid, up(ours_up)),
                  ("ssh upload", theirs.pid, up(ssh_up)),
                  ("ours download", s.d.proc.pid, down(ours_down)),
                  ("ssh download", theirs.pid, down(ssh_down)))
        for _ in range(CPU_RUNS):
            for key, pid, cmd in passes:
                before = cpu_seconds(pid)
                got = subprocess.run(["bash", "-c", cmd], capture_output=True, text=True,
                                     timeout=600).stdout.strip()
                cpu[key].append((cpu_seconds(pid) - before) * 1000 / mib)
                if got != str(nbytes):
                    raise RuntimeError("%r moved %r bytes, not %d" % (cmd, got, nbytes))

        out = os.path.join(folder, "hyperfine.json")
        subprocess.run(["hyperfine", "--shell=bash", "--warmup", "1",
                        "--runs", "5", "--export-json", out,
                        "-n", "vendrel upload", up(ours_up), "-n", "ssh -L upload", up(ssh_up),
                        "-n", "vendrel download", down(ours_down),
                        "-n", "ssh -L download", down(ssh_down)], check=True)
        with open(out) as f:
            res = {r["command"]: r["mean"] for r in json.load(f)["results"]}
        print("%-12s %12s %12s %7s" % ("%d MiB" % mib, "ours MiB/s", "ssh MiB/s",
                                        "ratio"))
        for what in ("upload", "download"):
            a, b = res["vendrel " + what], res["ssh -L " + what]
            print("%-12s %12.0f %12.0f %7.2f" % (what, mib / a, mib / b, b / a))
        for what in ("upload", "download"):
            ours, theirs_ms = cpu["ours " + what], cpu["ssh " + what]
            print("cpu %s: client ms/MiB ours %.3f (%.3f-%.3f) ssh %.3f (%.3f-%.3f), "
                  "median of %d" % (what, statistics.median(ours), min(ours), max(ours),
                                    statistics.median(theirs_ms), min(theirs_ms),
                                    max(theirs_ms), CPU_RUNS))
        stop.set()
        s.d.send(fd.CLOSE)
        t.join(10)
    finally:
        for p in procs:
            p.kill()
            p.wait()
        sshd.cleanup()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
