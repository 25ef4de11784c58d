"""Loopback peers for the SFTP browser model's tests, started in the
background of the C++ test: four OpenSSH sshd's (internal-sftp with
password logins; internal-sftp with keyboard-interactive through PAM; one
without a Subsystem line; one whose sessions only run /bin/true), a native login key for root, a throwaway user
with this run's password, and a bound port that refuses connections.

It prints one JSON line describing them, keeps them until its standard
input closes, and cleans up. The password goes only to that pipe.
"""

import json
import os
import pwd
import shutil
import socket
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402

FAULT_SERVER = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "tests", "support",
                                             "sftp_fault_server.py"))
HOSTILE_SERVER = os.path.join(HERE, "hostile_sftp_server.py")
COMMON = "PermitRootLogin prohibit-password\nPrintMotd no\n"


def use_system_pam():
    # useradd, chpasswd and sshd must see the system's PAM, not the test's.
    for key in ("LD_PRELOAD", "PAM_WRAPPER", "PAM_WRAPPER_SERVICE_DIR",
                "UID_WRAPPER_DISABLE_DEEPBIND"):
        os.environ.pop(key, None)


def main():
    use_system_pam()
    out = {}
    folder = tempfile.mkdtemp(prefix="vendrel-sftp-peers-")
    os.chmod(folder, 0o755)
    cleanups = [lambda: shutil.rmtree(folder, ignore_errors=True)]
    try:
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))
        out["refused_port"] = refused.getsockname()[1]
        try:
            key, line = sshd_peer.native_key(folder)
            out["root_key"] = key
            out["root_home"] = pwd.getpwnam("root").pw_dir
            servers = {
                "sftp": sshd_peer.Sshd(COMMON + "PasswordAuthentication yes\n"
                                       "KbdInteractiveAuthentication no\n"
                                       "Subsystem sftp internal-sftp\n", log_level="INFO"),
                "pam": sshd_peer.Sshd(COMMON + "PasswordAuthentication no\n"
                                      "KbdInteractiveAuthentication yes\n"
                                      "Subsystem sftp internal-sftp\n", use_pam=True,
                                      log_level="INFO"),
                "nosub": sshd_peer.Sshd(COMMON, log_level="INFO"),
                # Whatever the client asks for, the session runs /bin/true.
                "nosftp": sshd_peer.Sshd(COMMON + "ForceCommand /bin/true\n", log_level="INFO"),
                # A scripted SFTP server sending names no server should.
                "badnames": sshd_peer.Sshd(COMMON + "Subsystem sftp /usr/bin/python3 %s badnames\n"
                                           % FAULT_SERVER, log_level="INFO"),
                # Hostile names in nested folders, with files to fetch.
                "hostile": sshd_peer.Sshd(COMMON + "Subsystem sftp /usr/bin/python3 %s\n"
                                          % HOSTILE_SERVER, log_level="INFO"),
            }
            for name, sshd in servers.items():
                cleanups.append(sshd.cleanup)
                sshd.authorize(line)
                out[name + "_port"] = sshd.port
                out[name + "_pid"] = sshd.proc.pid
            try:
                user = sshd_peer.TestUser()
                cleanups.append(user.remove)
                out.update(user=user.name, password=user.password,
                           user_home=pwd.getpwnam(user.name).pw_dir)
            except unittest.SkipTest as e:
                out["no_user"] = str(e)
        except unittest.SkipTest as e:
            out["no_sshd"] = str(e)
        sys.stdout.write(json.dumps(out) + "\n")
        sys.stdout.flush()
        sys.stdin.read()
    finally:
        for c in reversed(cleanups):
            c()


main()
