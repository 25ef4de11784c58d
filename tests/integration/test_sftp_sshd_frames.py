"""SFTP mode through real SSH sessions: the checks of test_sftp_frames.py
run by vendrel-session logged in to OpenSSH's sshd on loopback with a native
key, once with `Subsystem sftp internal-sftp` and once with Debian's
sftp-server binary; the restricted servers are internal-sftp with -R and -P.

Usage: test_sftp_sshd_frames.py PATH_TO_VENDREL_SESSION [--large] [unittest args]
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import sshd_peer  # noqa: E402
import test_sftp_frames as sf  # noqa: E402
from test_ssh_session_frames import native_key  # noqa: E402

FOLDER = None
KEY_LINE = None
SERVERS = {}


def sshd_for(subsystem):
    """One sshd per subsystem line, started on first use."""
    if subsystem not in SERVERS:
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nSubsystem sftp %s\n"
                              % subsystem)
        sshd.authorize(KEY_LINE)
        SERVERS[subsystem] = sshd
    return SERVERS[subsystem]


def use_sshd(subsystem):
    sshd = sshd_for(subsystem)
    fp = sshd_peer.fingerprint(sshd.host_keys[0] + ".pub")
    settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": str(sshd.port),
                "UserName": os.environ.get("USER", "root"), "TryAgent": "0",
                "PublicKeyFile": KEYFILE, "SSHManualHostKeys": fp + "="}
    os.environ["VENDREL_SFTP_TEST_SETTINGS"] = "\n".join("%s=%s" % kv for kv in settings.items())


def setUpModule():
    global FOLDER, KEYFILE, KEY_LINE
    if not os.path.exists(sf.SFTP_SERVER):
        raise unittest.SkipTest("needs %s (openssh-sftp-server)" % sf.SFTP_SERVER)
    FOLDER = tempfile.mkdtemp(prefix="vendrel-sftp-sshd-")
    KEYFILE, KEY_LINE = native_key(FOLDER)
    # sshd's sessions inherit this umask; the mode checks expect 022.
    os.umask(0o022)


def tearDownModule():
    for sshd in SERVERS.values():
        sshd.cleanup()
    if FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)


class InternalSftp(sf.SftpServerTests):
    SUBSYSTEM = "internal-sftp"

    def setUp(self):
        super().setUp()
        use_sshd(self.SUBSYSTEM)

    def test_ready_names_the_servers_start_folder(self):
        s = sf.Sftp(self)
        self.assertEqual(s.home, os.path.realpath(os.path.expanduser("~")))

    def test_large_transfer_matches_by_sha256(self):
        if not sf.LARGE:
            self.skipTest("1 GiB transfers only in builds without sanitizers")
        s = sf.Sftp(self)
        size = 1 << 30
        sf.write_pattern(s.p("src"), size)
        for op, dst in ((sf.GET, "got"), (sf.PUT, "put")):
            with self.subTest(op=op):
                ok, text, progress = s.transfer_reply(s.send_op(op, s.p("src"), s.p(dst)),
                                                      timeout=600)
                self.assertEqual((ok, text), (True, ""))
                self.assertEqual(len(progress), size // 65536)
                self.assertEqual(sf.sha256(s.p(dst)), sf.sha256(s.p("src")))
                os.unlink(s.p(dst))


    def test_listing_cap_on_a_real_folder(self):
        if not sf.LARGE:
            self.skipTest("100,000-entry folders only in builds without sanitizers")
        s = sf.Sftp(self)
        os.mkdir(s.p("many"))
        # With "." and ".." the folder lists exactly 100,000 names: the cap.
        for i in range(99998):
            open(s.p("many/%06d" % i), "w").close()
        entries, text = s.list(s.p("many"))
        self.assertEqual((len(entries or ()), text), (100000, ""))
        open(s.p("many/one-more"), "w").close()
        self.assertEqual(s.list(s.p("many")), (None, "directory too large to list"))


class SftpServerBinary(InternalSftp):
    SUBSYSTEM = sf.SFTP_SERVER


class RestrictedInternalSftp(unittest.TestCase):
    """internal-sftp's read-only mode and deny-list, refused with the texts
    the application looks for."""

    def test_read_only_refuses_writes(self):
        use_sshd("internal-sftp -R")
        sf.RestrictedServerTests.test_read_only_refuses_writes(self)

    def test_deny_list(self):
        use_sshd("internal-sftp -P remove,opendir")
        sf.RestrictedServerTests.test_deny_list(self)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_sftp_sshd_frames.py PATH_TO_VENDREL_SESSION [--large] [args]")
    sf.HELPER = sys.argv.pop(1)
    if "--large" in sys.argv:
        sys.argv.remove("--large")
        sf.LARGE = True
    unittest.main()
