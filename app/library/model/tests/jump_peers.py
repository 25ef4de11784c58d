"""Two OpenSSH sshd on loopback for the jump-host test, started in the
background of a C++ test: the target, which lets the current user in with
one native key only, and the jump host, which lets the same user in with
another native key only (and forwards TCP). It prints one JSON line with
both ports and key files, keeps the servers until its standard input
closes, then cleans up. A line "log" on its input prints the jump host's
log as one JSON string.
"""

import json
import os
import pwd
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402


def main():
    out = {}
    folder = tempfile.mkdtemp(prefix="vendrel-jump-peers-")
    os.chmod(folder, 0o755)
    cleanups = [lambda: shutil.rmtree(folder, ignore_errors=True)]
    jump = None
    try:
        try:
            config = "PermitRootLogin prohibit-password\nPrintMotd no\nPrintLastLog no\n"
            target = sshd_peer.Sshd(extra=config, log_level="VERBOSE")
            cleanups.append(target.cleanup)
            jump = sshd_peer.Sshd(extra=config + "AllowTcpForwarding yes\n", log_level="VERBOSE")
            cleanups.append(jump.cleanup)
            target_key, line = sshd_peer.native_key(folder, name="target.zvk")
            target.authorize(line)
            hop_key, line = sshd_peer.native_key(folder, name="hop.zvk")
            jump.authorize(line)
            out.update(target_port=target.port, jump_port=jump.port, target_key=target_key,
                       hop_key=hop_key, user=pwd.getpwuid(os.getuid()).pw_name)
        except unittest.SkipTest as e:
            out["no_sshd"] = str(e)
        sys.stdout.write(json.dumps(out) + "\n")
        sys.stdout.flush()
        for line in sys.stdin:
            if line.strip() == "log" and jump:
                sys.stdout.write(json.dumps(jump.log_text()) + "\n")
                sys.stdout.flush()
    finally:
        for c in reversed(cleanups):
            c()


main()
