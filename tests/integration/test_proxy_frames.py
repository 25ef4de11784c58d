"""Raw sessions through vendrel-session's frames to a loopback echo server,
through real proxies started here (tinyproxy with Basic, squid with Digest
MD5 through its digest_file_auth helper, dante with SOCKS 4 and 5,
microsocks with RFC 1929) and through proxy_stub.py for what none of them
speaks (Digest SHA-256 with userhash, stale nonces, chunked 407 bodies,
HTTP/1.0 closes, SOCKS 5 CHAP). Credentials are either configured or typed
at the helper's prompt frames. A proxy that is not installed skips its rows.
A scripted proxy that closes the connection during negotiation (HTTP,
SOCKS 4 and 5 after the first request; Telnet-style while the helper asks
for the user name) fails the session with its message.

Usage: test_proxy_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
from sessionpeers import DEADLINE, PortTaken, Socat, frames_until, free_port, owns_listener  # noqa: E402,E501
import test_secrets  # noqa: E402

HELPER = None
USER = "vendrel"
# Letters and digits only (as every test secret): tinyproxy's configuration
# takes no more.
PASS = test_secrets.get("proxy")


class Peer:
    """A proxy program listening on 127.0.0.1:port, its output in a log.
    Ready once the listening socket on the port is its own (not another
    test's that took the port first); PortTaken when it could not bind."""

    def __init__(self, argv, port, workdir):
        if not os.access(argv[0], os.X_OK):
            raise unittest.SkipTest("%s is not installed" % argv[0])
        self.log = os.path.join(workdir, "peer.log")
        with open(self.log, "ab") as out:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT)
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                with open(self.log) as f:
                    text = f.read()
                if "already in use" in text:
                    raise PortTaken(text)
                raise AssertionError("%s did not come up: %s" % (argv[0], text))
            if owns_listener(self.proc.pid, port):
                return
            # No readiness signal but the port; try again until the deadline.
            time.sleep(0.01)
        self.stop()
        raise AssertionError("%s did not come up in time" % argv[0])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(DEADLINE)


def start_peer(test, launcher):
    """A proxy from `launcher` on a free port (another one when the port was
    taken in between); its port. Stopped at the end of `test`."""
    workdir = tempfile.mkdtemp(prefix="vendrel-proxy-")
    # Daemons that drop privileges still read their files here.
    os.chmod(workdir, 0o777)
    test.addCleanup(shutil.rmtree, workdir, True)
    for _ in range(20):
        port = free_port(socket.AF_INET)
        try:
            peer = Peer(launcher(port, workdir), port, workdir)
        except PortTaken:
            continue
        test.addCleanup(peer.stop)
        return port
    raise AssertionError("no free port for the proxy after 20 tries")


def write(workdir, name, text):
    path = os.path.join(workdir, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o644)
    return path


def tinyproxy(port, workdir):
    conf = write(workdir, "tinyproxy.conf",
                 "User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 60\n"
                 "Allow 127.0.0.1\nBasicAuth %s %s\n" % (port, USER, PASS))
    return ["/usr/bin/tinyproxy", "-d", "-c", conf]


def squid(port, workdir):
    passwd = write(workdir, "digest.passwd", "%s:%s\n" % (USER, PASS))
    conf = write(workdir, "squid.conf", "\n".join([
        "http_port 127.0.0.1:%d" % port,
        "auth_param digest program /usr/lib/squid/digest_file_auth %s" % passwd,
        "auth_param digest realm vendrel-test",
        "auth_param digest children 1",
        "acl authed proxy_auth REQUIRED",
        "http_access allow authed",
        "http_access deny all",
        "cache deny all",
        "cache_mem 1 MB",
        "shutdown_lifetime 0 seconds",
        "pid_filename %s/squid.pid" % workdir,
        "access_log none",
        "cache_store_log none",
        "cache_log %s/cache.log" % workdir,
        "coredump_dir %s" % workdir, ""]))
    return ["/usr/sbin/squid", "-N", "-f", conf]


def dante(port, workdir):
    conf = write(workdir, "danted.conf", "\n".join([
        "logoutput: stderr",
        "internal: 127.0.0.1 port = %d" % port,
        "external: 127.0.0.1",
        "clientmethod: none",
        "socksmethod: none",
        "user.privileged: root",
        "user.unprivileged: nobody",
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }",
        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }", ""]))
    return ["/usr/sbin/danted", "-f", conf, "-p", os.path.join(workdir, "danted.pid")]


def microsocks(port, workdir):
    return ["/usr/bin/microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", USER, "-P", PASS]


def stub(mode):
    def argv(port, workdir):
        return ["/usr/bin/python3", os.path.join(HERE, "proxy_stub.py"), mode, str(port),
                USER, PASS]
    return argv


HTTP, SOCKS4, SOCKS5 = "3", "1", "2"
TYPE_TEXT = {HTTP: "HTTP", SOCKS4: "SOCKS 4", SOCKS5: "SOCKS 5"}

# name, launcher, ProxyMethod, credentials configured (else typed), how the
# session names the echo server, and how a session with a wrong password
# ends (None: not tried). A cancelled prompt ends it with "User aborted
# connection setup"; tinyproxy answers wrong credentials with 401.
CASES = [
    ("tinyproxy_basic", tinyproxy, HTTP, True, "127.0.0.1",
     "Proxy error: HTTP response 401 Unauthorized"),
    ("tinyproxy_basic_prompted", tinyproxy, HTTP, False, "localhost", None),
    ("squid_digest_md5", squid, HTTP, True, "127.0.0.1", "User aborted connection setup"),
    ("squid_digest_md5_prompted", squid, HTTP, False, "127.0.0.1", None),
    ("dante_socks4", dante, SOCKS4, True, "127.0.0.1", None),
    ("dante_socks5", dante, SOCKS5, True, "localhost", None),
    ("microsocks_rfc1929", microsocks, SOCKS5, True, "127.0.0.1",
     "Proxy error: SOCKS 5 server rejected our password"),
    ("microsocks_rfc1929_prompted", microsocks, SOCKS5, False, "localhost", None),
    ("stub_digest_sha256_userhash", stub("digest-sha256-userhash"), HTTP, True, "127.0.0.1",
     "User aborted connection setup"),
    ("stub_digest_stale", stub("digest-stale"), HTTP, True, "127.0.0.1", None),
    ("stub_chunked_407", stub("chunked-basic"), HTTP, True, "127.0.0.1",
     "User aborted connection setup"),
    ("stub_http10_close", stub("http10-basic"), HTTP, False, "127.0.0.1", None),
    ("stub_http10_close_configured", stub("http10-basic"), HTTP, True, "127.0.0.1",
     "User aborted connection setup"),
    ("stub_socks5_chap", stub("socks5-chap"), SOCKS5, True, "localhost",
     "Proxy error: SOCKS 5 CHAP authentication failed"),
    ("stub_socks5_chap_prompted", stub("socks5-chap"), SOCKS5, False, "127.0.0.1", None),
]


def stdout_of(frames):
    """The session's standard output in the frames (stream byte 0); the
    proxy's announcements go to standard error."""
    return b"".join(p[1:] for t, p in frames if t == fd.OUTPUT and p[:1] == b"\0")


def decode_prompt(payload):
    r = fd.Reader(payload)
    out = {"id": r.u32(), "name": r.str(), "instruction": r.str(),
           "to_server": r.bool(), "from_server": r.bool()}
    out["prompts"] = [(r.str(), r.bool()) for _ in range(r.u32())]
    return out


class Session:
    """One helper running one raw session through the proxy."""

    def __init__(self, test, method, proxyport, dest, port, user, password):
        self.d = fd.FrameDriver(HELPER)
        test.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.log = []
        settings = {"Protocol": "raw", "HostName": dest, "PortNumber": str(port),
                    "ProxyMethod": method, "ProxyHost": "127.0.0.1",
                    "ProxyPort": str(proxyport), "ProxyLocalhost": "1",
                    "ProxyUsername": user, "ProxyPassword": password}
        self.d.send(fd.OPEN, fd.settings_map(fd.logged(settings, "2")))

    def until(self, want):
        return frames_until(self.d, want, log=self.log)


class ProxyFrames(unittest.TestCase):
    def setUp(self):
        if shutil.which("socat") is None:
            self.skipTest("socat is needed (Debian package socat)")
        self.echo = Socat("127.0.0.1", "EXEC:cat")
        self.addCleanup(self.echo.stop)

    def start_proxy(self, launcher):
        return start_peer(self, launcher)

    def answer_prompts(self, s, frames, answers):
        """Answers every prompt frame among `frames`; returns how many."""
        n = 0
        for t, p in frames:
            if t == fd.PROMPT:
                prompt = decode_prompt(p)
                self.assertTrue(prompt["name"].endswith("proxy authentication"), prompt)
                texts = [text for text, _ in prompt["prompts"]]
                self.assertIn("Proxy password: ", texts)
                reply = [USER if text == "Proxy username: " else answers for text in texts]
                s.d.send(fd.PROMPT_REPLY, fd.u32(prompt["id"]) + fd.boolean(True) +
                         b"".join(fd.string(a) for a in reply))
                n += 1
        return n

    def run_case(self, name, launcher, method, configured, dest, refusal):
        proxyport = self.start_proxy(launcher)
        s = Session(self, method, proxyport, dest, self.echo.port,
                    USER if configured else "", PASS if configured else "")
        data = b"through the proxy\r\n"
        s.d.send(fd.INPUT, data)
        got, prompts = b"", 0
        deadline = time.monotonic() + DEADLINE
        while got != data:
            self.assertLess(time.monotonic(), deadline, got)
            frames = s.until(lambda t, p: t in (fd.OUTPUT, fd.PROMPT, fd.EXIT))
            self.assertNotEqual(frames[-1][0], fd.EXIT, fd.decode_exit(frames[-1][1])
                                if frames[-1][0] == fd.EXIT else frames)
            prompts += self.answer_prompts(s, frames, PASS)
            got += stdout_of(frames)
        self.assertEqual(prompts > 0, not configured)
        self.assertTrue(any(line.startswith("Connecting to %s proxy at 127.0.0.1 port %d"
                                            % (TYPE_TEXT[method], proxyport))
                            for line in s.log), s.log)
        self.assertFalse([line for line in s.log if PASS in line])

        if refusal is None:
            return
        # The proxy really checks: a wrong password is refused, and the
        # session ends with the proxy's word or with the cancelled prompt.
        bad = Session(self, method, proxyport, dest, self.echo.port, USER,
                      test_secrets.get("proxy-wrong"))
        while True:
            frames = bad.until(lambda t, p: t in (fd.PROMPT, fd.EXIT))
            t, p = frames[-1]
            if t == fd.EXIT:
                break
            bad.d.send(fd.PROMPT_REPLY, fd.u32(decode_prompt(p)["id"]) + fd.boolean(False))
        code, message = fd.decode_exit(p)
        self.assertIn(refusal, [message] + bad.log)
        self.assertFalse(stdout_of(frames))


class ProxyClosesDuringNegotiation(unittest.TestCase):
    """A proxy that takes the connection, reads the first request (or
    nothing) and closes it: the session fails with the message naming the
    proxy kind, never an exit code 0 without text."""

    def closing_proxy(self, read_first):
        lsock = socket.socket()
        lsock.bind(("127.0.0.1", 0))
        lsock.listen(1)
        lsock.settimeout(DEADLINE)
        self.addCleanup(lsock.close)

        def serve():
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            conn.settimeout(DEADLINE)
            if read_first:
                try:
                    conn.recv(4096)
                except OSError:
                    pass
            conn.close()

        t = threading.Thread(target=serve, daemon=True)
        t.start()
        self.addCleanup(t.join, DEADLINE)
        return lsock.getsockname()[1]

    def test_close_during_negotiation_is_a_failure(self):
        cases = [(HTTP, "HTTP", True, {}), (SOCKS4, "SOCKS 4", True, {}),
                 (SOCKS5, "SOCKS 5", True, {}),
                 ("4", "Telnet", False, {"ProxyTelnetCommand": "connect %host %port %user\\n"})]
        for method, kind, read_first, extra in cases:
            with self.subTest(kind=kind):
                port = self.closing_proxy(read_first)
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                settings = {"Protocol": "raw", "HostName": "127.0.0.1", "PortNumber": "9",
                            "ProxyMethod": method, "ProxyHost": "127.0.0.1",
                            "ProxyPort": str(port), "ProxyLocalhost": "1", "ProxyUsername": ""}
                settings.update(extra)
                d.send(fd.OPEN, fd.settings_map(settings))
                want = "Proxy error: %s proxy closed the connection during negotiation" % kind
                fatals, exit_ = [], None
                deadline = time.monotonic() + DEADLINE
                while exit_ is None:
                    f = d.next_frame(max(0.0, deadline - time.monotonic()))
                    self.assertIsNotNone(f, "no exit frame")
                    if f[0] == fd.FATAL:
                        fatals.append(fd.decode_string(f[1]))
                    elif f[0] == fd.EXIT:
                        exit_ = fd.decode_exit(f[1])
                self.assertEqual(fatals, [want])
                self.assertEqual(exit_, (-1, want))


def make_test(case):
    def test(self):
        self.run_case(*case)
    return test


for _case in CASES:
    setattr(ProxyFrames, "test_" + _case[0], make_test(_case))


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
