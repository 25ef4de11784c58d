"""Loopback peers for the application's SessionProcess tests, started in the
background of a C++ test: OpenSSH's sshd (a native key for root, a
throwaway user with this run's password), a Python echo listener for raw
sessions and a bound port that refuses connections.

It prints one JSON line describing them, then keeps them until its
standard input closes, and cleans up. The password goes only to that pipe;
nothing of it is written to a file.
"""

import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402


def echo_listener():
    """Echoes every connection's bytes; a line "bye" makes it close, which
    ends a raw session cleanly."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)

    def serve(conn):
        with conn:
            pending = b""
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)
                pending = (pending + data)[-16:]
                if pending.endswith(b"bye\n") or pending.endswith(b"bye\r"):
                    conn.shutdown(socket.SHUT_RDWR)
                    return

    def accept():
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return srv


def main():
    out = {}
    folder = tempfile.mkdtemp(prefix="vendrel-client-peers-")
    os.chmod(folder, 0o755)
    cleanups = [lambda: shutil.rmtree(folder, ignore_errors=True)]
    try:
        echo = echo_listener()
        out["echo_port"] = echo.getsockname()[1]
        # Bound but not listening: connections are refused, and the port
        # stays ours while the test runs.
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))
        out["refused_port"] = refused.getsockname()[1]
        try:
            sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n"
                                        "PasswordAuthentication yes\n"
                                        "Subsystem sftp internal-sftp\n", log_level="INFO")
            cleanups.append(sshd.cleanup)
            key, line = sshd_peer.native_key(folder)
            sshd.authorize(line)
            out.update(sshd_port=sshd.port, root_key=key,
                       fingerprint=sshd_peer.fingerprint(sshd.host_keys[0] + ".pub"))
            tree = os.path.join(folder, "tree")
            os.makedirs(os.path.join(tree, "folder"))
            with open(os.path.join(tree, "file.txt"), "wb") as f:
                f.write(b"0123456789" * 30000)
            os.symlink("folder", os.path.join(tree, "link"))
            out["tree"] = tree
            try:
                user = sshd_peer.TestUser()
                cleanups.append(user.remove)
                out.update(user=user.name, password=user.password)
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
