"""Servers for the terminal sheets' end-to-end tests, started in the
background of the C++ test: OpenSSH's sshd three times on loopback (each
with a host key of its own) and a python3-asyncssh server.

  pw     password and public-key logins: a throwaway user with this run's
         "sshd-user" password, root with a native key and with a native key
         protected by the "sheet-key" passphrase
  ki     keyboard-interactive through PAM only, for the same user
  weak   only 3des-cbc, so that the client warns about the cipher
  kbd    asyncssh asking keyboard-interactive prompts "proxy password: " and
         then "passphrase: " (the server's own words, never the client's)

It prints one JSON line describing them, then keeps them until its standard
input closes, and cleans up. The pam_wrapper of the test process is not
passed on: sshd uses the system's PAM.
"""

import asyncio
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import sshd_peer  # noqa: E402
import test_secrets  # noqa: E402

warnings.simplefilter("ignore")


def use_system_pam():
    # useradd, chpasswd and sshd must see the system's PAM, not the test's.
    for key in ("LD_PRELOAD", "PAM_WRAPPER", "PAM_WRAPPER_SERVICE_DIR", "UID_WRAPPER_DISABLE_DEEPBIND"):
        os.environ.pop(key, None)


def kbd_server(folder):
    import asyncssh

    class Server(asyncssh.SSHServer):
        rounds = {}

        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return False

        def public_key_auth_supported(self):
            return False

        def kbdint_auth_supported(self):
            return True

        def get_kbdint_challenge(self, username, lang, submethods):
            self.rounds[username] = 1
            return "", "", "", [("proxy password: ", False)]

        def validate_kbdint_response(self, username, responses):
            if self.rounds.get(username) == 1:
                self.rounds[username] = 2
                return "", "", "", [("passphrase: ", False)]
            return False

    loop = asyncio.new_event_loop()
    key = asyncssh.generate_private_key("ssh-ed25519")
    server = loop.run_until_complete(
        asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[key]))
    port = server.sockets[0].getsockname()[1]
    threading.Thread(target=loop.run_forever, daemon=True).start()
    return port


def main():
    out = {}
    folder = tempfile.mkdtemp(prefix="vendrel-sheet-peers-")
    os.chmod(folder, 0o755)
    cleanups = [lambda: shutil.rmtree(folder, ignore_errors=True)]
    use_system_pam()
    env = dict(os.environ)
    try:
        try:
            user = sshd_peer.TestUser()
            cleanups.append(user.remove)
            out["user"] = user.name
            pw = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nPasswordAuthentication yes\n"
                                      "KbdInteractiveAuthentication no\n", log_level="VERBOSE", env=env)
            cleanups.append(pw.cleanup)
            key, plain_line = sshd_peer.native_key(folder, name="id_plain.zvk")
            pw.authorize(plain_line)
            enc, line = sshd_peer.native_key(folder, passphrase=test_secrets.get("sheet-key"),
                                             name="id_sheet.zvk")
            pw.authorize(line)
            out.update(pw_port=pw.port, root_key=key, encrypted_key=enc)
            ki = sshd_peer.Sshd(extra="PasswordAuthentication no\nKbdInteractiveAuthentication yes\n",
                                use_pam=True, log_level="VERBOSE", env=env)
            cleanups.append(ki.cleanup)
            out["ki_port"] = ki.port
            weak = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nCiphers 3des-cbc\n",
                                  log_level="VERBOSE", env=env)
            cleanups.append(weak.cleanup)
            weak.authorize(plain_line)
            out["weak_port"] = weak.port
            logs = {"pw": pw, "ki": ki, "weak": weak}
        except unittest.SkipTest as e:
            out["skip"] = str(e)
            logs = {}
        try:
            out["kbd_port"] = kbd_server(folder)
        except Exception as e:  # noqa: BLE001
            out["no_kbd"] = str(e)
        sys.stdout.write(json.dumps(out) + "\n")
        sys.stdout.flush()
        # "log NAME" prints that sshd's log so far as one JSON string.
        for request in sys.stdin:
            name = request.strip().partition(" ")[2]
            text = logs[name].log_text() if name in logs else ""
            sys.stdout.write(json.dumps(text) + "\n")
            sys.stdout.flush()
    finally:
        state = os.environ.get("VN_TEST_STATE")
        if state:
            os.makedirs(state, exist_ok=True)
            for name, sshd in locals().get("logs", {}).items():
                with open(os.path.join(state, "sshd-%s.log" % name), "w") as f:
                    f.write(sshd.log_text())
        for c in reversed(cleanups):
            c()


main()
