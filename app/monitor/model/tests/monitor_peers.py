"""Loopback sshd instances for the monitor's tests, each on its own port,
all letting one throwaway user log in with this run's password
(test_secrets "sshd-user"). Prints one JSON line ({"ports": [...], "user":
name}, or {"skip": reason}), then obeys one command per line on standard
input, answering one line each, until standard input closes:

  kill I    SIGKILL sshd I and every process below it (live sessions end
            at once, the port refuses)          -> "ok"
  start I   sshd I again on its port, same host key  -> "ok"
  rekey I   sshd I again on its port with a new host key  -> "ok"
  count I TEXT   lines of sshd I's log holding TEXT  -> the number
  shell I PATH   the user's login shell becomes PATH (any I)  -> "ok"
"""

import json
import os
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402

EXTRA = ("PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPrintMotd no\n"
         "PrintLastLog no\nMaxStartups 100\n")


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def kill_tree(sshd):
    if sshd.proc is None or sshd.proc.poll() is not None:
        return
    for pid in descendants(sshd.proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    sshd.proc.wait(30)


def restart(sshd, new_key):
    kill_tree(sshd)
    if new_key:
        for key in sshd.host_keys:
            for path in (key, key + ".pub"):
                if os.path.exists(path):
                    os.remove(path)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True,
                           timeout=30)
    sshd.log = b""
    sshd.proc = subprocess.Popen([sshd_peer.SSHD, "-D", "-e", "-f", sshd.config, "-p", str(sshd.port)],
                                 stderr=subprocess.PIPE)
    if not sshd._listening(sshd.port):
        raise AssertionError("sshd did not listen again on %d: %r" % (sshd.port, sshd.log[-500:]))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    servers, user = [], None
    try:
        try:
            user = sshd_peer.TestUser()
            for _ in range(count):
                servers.append(sshd_peer.Sshd(extra=EXTRA, log_level="INFO"))
        except unittest.SkipTest as e:
            print(json.dumps({"skip": str(e)}), flush=True)
            sys.stdin.read()
            return
        print(json.dumps({"ports": [s.port for s in servers], "user": user.name}), flush=True)
        for line in sys.stdin:
            words = line.split(None, 2)
            if not words:
                continue
            sshd = servers[int(words[1])]
            if words[0] == "kill":
                kill_tree(sshd)
                answer = "ok"
            elif words[0] in ("start", "rekey"):
                restart(sshd, words[0] == "rekey")
                answer = "ok"
            elif words[0] == "shell":
                subprocess.run(["usermod", "-s", words[2].strip(), user.name], check=True, timeout=30)
                answer = "ok"
            elif words[0] == "count":
                answer = str(len([l for l in sshd.log_text().splitlines() if words[2].strip() in l]))
            else:
                answer = "unknown"
            print(answer, flush=True)
    finally:
        for s in servers:
            kill_tree(s)
            s.cleanup()
        if user:
            user.remove()


main()
