"""SSH sessions to OpenSSH's sshd through the real proxies on loopback:
tinyproxy (Basic), squid (Digest MD5), dante (SOCKS 4, SOCKS 5 without
authentication and with a system user's name and password), microsocks
(RFC 1929) and OpenSSH's own `ssh -N -D` (SOCKS 4A: the proxy looks the
name up). A proxy that is not installed skips its row.

Usage: test_ssh_proxy_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import test_secrets  # noqa: E402
import test_proxy_frames as pf  # noqa: E402
import test_ssh_session_frames as ss  # noqa: E402

FOLDER = None
OPENSSH_KEY = None


def setUpModule():
    global FOLDER, OPENSSH_KEY
    FOLDER = tempfile.mkdtemp(prefix="vendrel-ssh-proxy-")
    ss.KEYFILE, line = ss.native_key(FOLDER)
    ss.SSHD = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\n")
    ss.SSHD.authorize(line)
    OPENSSH_KEY = os.path.join(FOLDER, "id_openssh")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", OPENSSH_KEY],
                   check=True, timeout=ss.DEADLINE)
    with open(OPENSSH_KEY + ".pub") as f:
        ss.SSHD.authorize(f.read())


def tearDownModule():
    if ss.SSHD:
        ss.SSHD.cleanup()
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


def dante_password(port, workdir):
    """dante taking SOCKS 5 username/password checked against the system's
    users (it reads the shadow file: privileged user root)."""
    conf = pf.write(workdir, "danted.conf", "\n".join([
        "logoutput: stderr",
        "internal: 127.0.0.1 port = %d" % port,
        "external: 127.0.0.1",
        "clientmethod: none",
        "socksmethod: username",
        "user.privileged: root",
        "user.unprivileged: nobody",
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }",
        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }", ""]))
    return ["/usr/sbin/danted", "-f", conf, "-p", os.path.join(workdir, "danted.pid")]


def ssh_dynamic(port, workdir):
    """OpenSSH's client as a SOCKS proxy, through the same sshd."""
    return ["/usr/bin/ssh", "-N", "-D", "127.0.0.1:%d" % port, "-i", OPENSSH_KEY,
            "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes",
            "-p", str(ss.SSHD.port), "%s@127.0.0.1" % os.environ.get("USER", "root")]


HTTP, SOCKS4, SOCKS5 = pf.HTTP, pf.SOCKS4, pf.SOCKS5

# name, launcher, ProxyMethod, credentials ("system" for a system user made
# for the run), how the session names sshd.
CASES = [
    ("tinyproxy_basic", pf.tinyproxy, HTTP, True, "127.0.0.1"),
    ("squid_digest_md5", pf.squid, HTTP, True, "127.0.0.1"),
    ("dante_socks4", pf.dante, SOCKS4, False, "127.0.0.1"),
    ("dante_socks5", pf.dante, SOCKS5, False, "localhost"),
    ("dante_socks5_password", dante_password, SOCKS5, "system", "127.0.0.1"),
    ("microsocks_rfc1929", pf.microsocks, SOCKS5, True, "localhost"),
    ("openssh_dynamic_socks4a", ssh_dynamic, SOCKS4, False, "localhost"),
]


class SshThroughProxies(unittest.TestCase):
    def start_proxy(self, launcher):
        return pf.start_peer(self, launcher)

    def run_case(self, name, launcher, method, credentials, dest):
        user, password = "", ""
        if credentials == "system":
            account = sshd_peer.TestUser()
            self.addCleanup(account.remove)
            user, password = account.name, account.password
        elif credentials:
            user, password = pf.USER, pf.PASS
        port = self.start_proxy(launcher)
        # The packet log with the raw data too (the proxy exchange among it?).
        s = ss.Session(fd.logged({"HostName": dest, "ProxyMethod": method,
                                  "ProxyHost": "127.0.0.1", "ProxyPort": str(port),
                                  "ProxyLocalhost": "1", "ProxyUsername": user,
                                  "ProxyPassword": password, "NoPTY": "1",
                                  "RemoteCommand": "echo through-$((6*7))"}, "4"))
        self.addCleanup(s.close)
        self.assertEqual(s.finish(), (0, ""), s.log)
        self.assertIn(b"through-42", s.out)
        self.assertTrue(any(line.startswith("Connecting to %s proxy at 127.0.0.1 port %d"
                                            % (pf.TYPE_TEXT[method], port))
                            for line in s.log), s.log)
        self.assertIn("Access granted", s.log)
        if password:
            self.assertFalse([line for line in s.log if password in line])
        if credentials == "system":
            # dante really checks the system password.
            bad = ss.Session({"ProxyMethod": method, "ProxyHost": "127.0.0.1",
                              "ProxyPort": str(port), "ProxyLocalhost": "1",
                              "ProxyUsername": user,
                              "ProxyPassword": test_secrets.get("proxy-wrong")})
            self.addCleanup(bad.close)
            self.assertEqual(bad.finish(),
                             (-1, "Proxy error: SOCKS 5 server rejected our password"))


def make_test(case):
    def test(self):
        self.run_case(*case)
    return test


for _case in CASES:
    setattr(SshThroughProxies, "test_" + _case[0], make_test(_case))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_ssh_proxy_frames.py PATH_TO_VENDREL_SESSION [args]")
    ss.HELPER = sys.argv.pop(1)
    pf.HELPER = ss.HELPER
    unittest.main()
