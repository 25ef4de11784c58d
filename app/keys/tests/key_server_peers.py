"""The server of the key install and removal tests: a throwaway user with
this run's "sshd-user" password and OpenSSH's sshd on loopback as a real
server is set up: StrictModes yes and the default AuthorizedKeysFile, so
sshd reads the user's own ~/.ssh/authorized_keys.

A second sshd offers only the 3des-cbc cipher. It prints one JSON line
({"port", "weak_port", "user", "home"} or {"skip"}), keeps both
until its standard input closes, then removes them.
"""

import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402


class StrictSshd(sshd_peer.Sshd):
    def _start(self):
        with open(self.config) as f:
            text = f.read()
        text = text.replace("StrictModes no\n", "StrictModes yes\n")
        text = re.sub(r"(?m)^AuthorizedKeysFile .*\n", "", text)
        with open(self.config, "w") as f:
            f.write(text)
        return super()._start()


def main():
    for key in ("LD_PRELOAD", "PAM_WRAPPER", "PAM_WRAPPER_SERVICE_DIR", "UID_WRAPPER_DISABLE_DEEPBIND"):
        os.environ.pop(key, None)
    cleanups = []
    out = {}
    try:
        try:
            user = sshd_peer.TestUser()
            cleanups.append(user.remove)
            sshd = StrictSshd(extra="PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                    "PubkeyAuthentication yes\n", log_level="VERBOSE",
                              env=dict(os.environ))
            cleanups.append(sshd.cleanup)
            # Only 3des-cbc: the client asks before using the weak cipher.
            weak = sshd_peer.Sshd(extra="PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                        "Ciphers 3des-cbc\n", log_level="VERBOSE", env=dict(os.environ))
            cleanups.append(weak.cleanup)
            out.update(port=sshd.port, weak_port=weak.port, user=user.name,
                       home=os.path.expanduser("~" + user.name))
        except unittest.SkipTest as e:
            out = {"skip": str(e)}
        sys.stdout.write(json.dumps(out) + "\n")
        sys.stdout.flush()
        for _ in sys.stdin:
            pass
    finally:
        state = os.environ.get("VN_TEST_STATE")
        if state and "sshd" in locals():
            os.makedirs(state, exist_ok=True)
            with open(os.path.join(state, "sshd.log"), "w") as f:
                f.write(sshd.log_text())
        for c in reversed(cleanups):
            c()


main()
