"""sshd_env.py run -- COMMAND [ARGS...]: runs COMMAND while OpenSSH's sshd
(tests/support/sshd_peer.py) listens on loopback with a login key for the
current user, so that an application test (C++ or otherwise) can reach a
real SSH server. COMMAND sees:

  VN_SSHD_HOST, VN_SSHD_PORT, VN_SSHD_USER   where and as whom to log in
  VN_SSHD_KEY          an OpenSSH private key file (no passphrase) for ssh(1)
  VN_SSHD_NATIVE_KEY   the same login allowed for a key in the helpers'
                       native format (PublicKeyFile of vendrel-session)
  VN_SSHD_KNOWN_HOSTS  a known_hosts file holding the server's host key
  VN_SSHD_FINGERPRINT  the host key's SHA256: fingerprint

sshd accepts the environment variables VN_TEST_ENV_* a client sends.

sshd's log is kept in $VN_TEST_STATE/sshd.log under CTest. Exits with
COMMAND's status (77 without sshd, which CTest can treat as a skip).
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sshd_peer  # noqa: E402

DEADLINE = 30


def main(argv):
    if len(argv) < 3 or argv[0] != "run" or argv[1] != "--":
        sys.exit("usage: sshd_env.py run -- COMMAND [ARGS...]")
    try:
        # AcceptEnv: tests pass variables of their own through the session.
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nPrintMotd no\n"
                                    "PrintLastLog no\nAcceptEnv VN_TEST_ENV_*\n", log_level="VERBOSE")
    except unittest.SkipTest as e:
        print("sshd_env: %s" % e, file=sys.stderr)
        return 77
    folder = tempfile.mkdtemp(prefix="vendrel-sshd-env-")
    try:
        key = os.path.join(folder, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "vendrel-test",
                        "-f", key], check=True, timeout=DEADLINE)
        with open(key + ".pub") as f:
            sshd.authorize(f.read())
        native, line = sshd_peer.native_key(folder, name="id_native.zvk")
        sshd.authorize(line)
        host_pub = sshd.host_keys[0] + ".pub"
        known = os.path.join(folder, "known_hosts")
        with open(host_pub) as f, open(known, "w") as out:
            out.write("[127.0.0.1]:%d %s\n" % (sshd.port, " ".join(f.read().split()[:2])))
        env = dict(os.environ, VN_SSHD_HOST="127.0.0.1", VN_SSHD_PORT=str(sshd.port),
                   VN_SSHD_USER=pwd.getpwuid(os.getuid()).pw_name, VN_SSHD_KEY=key,
                   VN_SSHD_NATIVE_KEY=native, VN_SSHD_KNOWN_HOSTS=known,
                   VN_SSHD_FINGERPRINT=sshd_peer.fingerprint(host_pub))
        return subprocess.run(argv[2:], env=env).returncode
    finally:
        sshd.stop()
        state = os.environ.get("VN_TEST_STATE")
        if state:
            os.makedirs(state, exist_ok=True)
            with open(os.path.join(state, "sshd.log"), "w") as f:
                f.write(sshd.log_text())
        sshd.cleanup()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
