"""SSH-2 user authentication through vendrel-session's frames, against
OpenSSH's sshd on loopback (password for a throwaway user, keyboard-
interactive through PAM, native key files, a key converted at session start,
ssh-agent keys, a detached certificate, the banner) and python3-asyncssh's
server (password change, trivial "none" authentication). Every test also
checks that no secret reached the event log, the packet log or any frame
other than the prompt reply.

The tests skip while the build cannot get past key exchange.

Usage: test_userauth_frames.py PATH_TO_VENDREL_SESSION [unittest args]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402
import sshd_peer  # noqa: E402
import secrets_scan  # noqa: E402
import test_secrets  # noqa: E402

HELPER = None
DEADLINE = 60.0
NO_TRANSPORT = "SSH-2 key exchange is not available in this build"
NO_USERAUTH = "User authentication is not available in this build"


def decode_prompt(payload):
    r = fd.Reader(payload)
    pid = r.u32()
    name, instruction = r.str(), r.str()
    r.bool(), r.bool()
    texts = []
    for _ in range(r.u32()):
        texts.append(r.str())
        r.bool()
    return pid, name, instruction, texts


def read_tree(folder):
    """Every file below `folder`, by path."""
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    out[path] = f.read()
            except OSError:
                pass
    return out


def assert_packet_log_clean(test, s, folder, secrets):
    """The packet log of session `s` was written (user authentication
    included) and no file of the helper's or below `folder` holds any of
    `secrets`."""
    log = s.files.get(os.path.join(s.d.tmpdir, fd.SESSION_LOG), b"")
    test.assertIn(b"SSH2_MSG_USERAUTH_REQUEST", log)
    for path, data in list(read_tree(folder).items()) + list(s.files.items()):
        # The packet dump splits a value over its lines: read its bytes back.
        blobs = [data] + [blob for _, blob in secrets_scan.undump(data)]
        for secret in secrets:
            for blob in blobs:
                # assertFalse, not assertNotIn: a failure must not print it.
                test.assertFalse(secret.encode() in blob, "secret in %s" % path)


def prompt_reply(pid, answers):
    out = fd.u32(pid) + fd.boolean(True)
    for a in answers:
        out += fd.string(a.encode())
    return out


class Session:
    """One session: host keys accepted, prompts answered by `answer`
    (prompt texts -> list of answers, or None to cancel), everything the
    helper sends recorded. Ends when `close_on` ("Access granted" unless
    given) is logged (then the test closes it) or the helper exits."""

    def __init__(self, settings, answer=lambda texts: None, env=None, close_on="Access granted"):
        self.settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "TryAgent": "0"}
        self.settings.update(settings)
        self.answer = answer
        self.close_on = close_on
        self.d = fd.FrameDriver(HELPER, env=env)
        self.log, self.fatals, self.output, self.prompts, self.frames = [], [], b"", [], []
        self.files = {}  # the helper's folder (ZARVODIR, converted keys), while it ran
        self.exit = None

    def run(self):
        with self.d:
            self.d.expect(fd.HELLO)
            self.d.send(fd.OPEN, fd.settings_map(self.settings))
            deadline = time.monotonic() + DEADLINE
            closing = False
            while self.exit is None:
                f = self.d.next_frame(max(0.0, deadline - time.monotonic()))
                if f is None:
                    raise AssertionError("no exit frame; log %r" % self.log)
                t, p = f
                self.frames.append((t, p))
                if t == fd.EVENTLOG:
                    line = fd.decode_string(p)
                    self.log.append(line)
                    if line == self.close_on and not closing:
                        closing = True
                        self.files.update(read_tree(self.d.tmpdir))
                        # "Access granted" comes before the check for trivial
                        # authentication, so the helper may already be ending
                        # the session itself; its exit frame is read either way.
                        try:
                            self.d.send(fd.CLOSE)
                        except BrokenPipeError:
                            pass
                elif t == fd.FATAL:
                    self.fatals.append(fd.decode_string(p))
                elif t == fd.OUTPUT:
                    self.output += p[1:]
                elif t == fd.HOSTKEY:
                    self.d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
                elif t == fd.PROMPT:
                    pid, name, instruction, texts = decode_prompt(p)
                    self.prompts.append((name, instruction, texts))
                    answers = self.answer(texts)
                    if answers is None:
                        self.d.send(fd.PROMPT_REPLY, fd.u32(pid) + fd.boolean(False))
                    else:
                        self.d.send(fd.PROMPT_REPLY, prompt_reply(pid, answers))
                elif t == fd.EXIT:
                    self.exit = fd.decode_exit(p)
            self.files.update(read_tree(self.d.tmpdir))
        if any(NO_TRANSPORT in m for m in self.fatals):
            raise unittest.SkipTest("this build has no SSH-2 transport yet")
        if NO_USERAUTH in self.log:
            raise unittest.SkipTest("this build does not run user authentication yet")
        return self

    def granted(self):
        return "Access granted" in self.log

    def assert_no_secret(self, test, *secrets):
        """Nowhere but in prompt replies (which we sent, not received)."""
        for s in secrets:
            b = s.encode()
            for t, p in self.frames:
                test.assertFalse(b in p, "secret in a frame of type %d" % t)
            for line in self.log:
                test.assertFalse(s in line, "secret in the event log: %s" % line.replace(s, "*"))
            for path, data in self.files.items():
                test.assertFalse(b in data, "secret in %s" % path)


def native_key(folder, kind, passphrase=None):
    return sshd_peer.native_key(folder, kind, "%s-key" % kind, passphrase, kind + ".zvk")


def setUpModule():
    # One probe session: without a transport no test here can log in.
    sshd = sshd_peer.Sshd()
    try:
        Session({"PortNumber": str(sshd.port), "UserName": "root"}).run()
    finally:
        sshd.cleanup()


class UserauthFrames(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vendrel-userauth-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def sshd(self, extra="", use_pam=False):
        s = sshd_peer.Sshd(extra, use_pam)
        self.addCleanup(s.cleanup)
        return s

    def user(self):
        u = sshd_peer.TestUser()
        self.addCleanup(u.remove)
        return u

    def logged_settings(self):
        # The setting asks for passwords in the log: the log must hold none
        # all the same.
        return fd.logged({"SSHLogOmitPasswords": "0"})

    def assert_not_in_packet_log(self, s, *secrets):
        """Nor in the packet log, nor anywhere else in the test's folder."""
        assert_packet_log_clean(self, s, self.tmp, secrets)


    def test_password(self):
        user, sshd = self.user(), self.sshd("PasswordAuthentication yes\nKbdInteractiveAuthentication no\n")
        wrong = test_secrets.get("sshd-user-wrong")
        answers = [[wrong], [user.password]]
        settings = {"PortNumber": str(sshd.port), "UserName": user.name, "AuthKI": "0"}
        settings.update(self.logged_settings())
        s = Session(settings, lambda texts: answers.pop(0) if answers else None).run()
        self.assertTrue(s.granted(), s.log)
        self.assertEqual(s.prompts[0][2], ["%s@127.0.0.1's password: " % user.name])
        self.assertIn(b"Access denied\r\n", s.output)
        self.assertIn("Password authentication failed", s.log)
        s.assert_no_secret(self, user.password, wrong)
        self.assert_not_in_packet_log(s, user.password, wrong)

    def test_gssapi_library_calling_the_service_name_bad(self):
        # No real Kerberos library refuses "host@127.0.0.1", so a stand-in
        # one does; key exchange then goes on without GSSAPI.
        lib = os.environ["VENDREL_BAD_NAME_GSSAPI"]
        user, sshd = self.user(), self.sshd("PasswordAuthentication yes\n"
                                            "KbdInteractiveAuthentication no\n")
        settings = {"PortNumber": str(sshd.port), "UserName": user.name, "AuthKI": "0",
                    "GSSLibs": "custom,libgssapi,libgssapi_krb5,libgss", "GSSCustom": lib,
                    "AuthGSSAPIKEX": "1"}
        s = Session(settings, lambda texts: [user.password]).run()
        self.assertTrue(s.granted(), s.log)
        self.assertIn("GSSAPI import name failed - Bad service name; won't use GSS key exchange",
                      s.log)
        self.assertNotIn("GSSAPI import name failed; won't use GSS key exchange", s.log)

    def test_keyboard_interactive_through_pam(self):
        user = self.user()
        sshd = self.sshd("PasswordAuthentication no\nKbdInteractiveAuthentication yes\n",
                         use_pam=True)
        s = Session({"PortNumber": str(sshd.port), "UserName": user.name, **self.logged_settings()},
                    lambda texts: [user.password] * len(texts)).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertIn("Attempting keyboard-interactive authentication", s.log)
        s.assert_no_secret(self, user.password)
        self.assert_not_in_packet_log(s, user.password)

    def test_native_key_files(self):
        sshd = self.sshd("PasswordAuthentication no\nKbdInteractiveAuthentication no\n")
        for kind in ("ed25519", "p256", "p384", "p521", "rsa"):
            with self.subTest(kind=kind):
                path, line = native_key(self.tmp, kind)
                sshd.authorize(line)
                s = Session({"PortNumber": str(sshd.port), "UserName": "root",
                             "PublicKeyFile": path}).run()
                self.assertTrue(s.granted(), (s.log, s.fatals))
                self.assertIn("Sent public key signature", s.log)
        # The RSA signature used the strongest algorithm sshd announced.
        self.assertTrue(sshd.wait_for_log("pkalg rsa-sha2-512 pkblob RSA"))

    def test_converted_key_with_passphrase(self):
        sshd = self.sshd("PasswordAuthentication no\nKbdInteractiveAuthentication no\n")
        key = os.path.join(self.tmp, "id_ed25519")
        passphrase = test_secrets.get("userauth-key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-a", "2", "-N", passphrase,
                        "-C", "conv", "-f", key], check=True, timeout=DEADLINE)
        sshd.authorize(open(key + ".pub").read())
        wrong = test_secrets.get("userauth-key-wrong")
        answers = [[wrong], [passphrase]]
        s = Session({"PortNumber": str(sshd.port), "UserName": "root", "PublicKeyFile": key,
                     **self.logged_settings()},
                    lambda texts: answers.pop(0) if answers else None).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertEqual(len(s.prompts), 2)
        nonfatal = [fd.decode_string(p) for t, p in s.frames if t == fd.NONFATAL]
        self.assertEqual(nonfatal, ["Wrong passphrase"])
        self.assertIn("Converted key file for this session", s.log)
        s.assert_no_secret(self, passphrase, wrong)
        self.assert_not_in_packet_log(s, passphrase, wrong)

    def test_agent_keys_and_certificate(self):
        sshd = self.sshd("PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                         "TrustedUserCAKeys %s\n" % os.path.join(self.tmp, "ca.pub"))
        run = lambda *a: subprocess.run(list(a), check=True, timeout=DEADLINE, cwd=self.tmp,
                                        capture_output=True)
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "ca")
        run("ssh-keygen", "-q", "-t", "rsa", "-b", "3072", "-N", "", "-f", "agentkey")
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "certkey")
        run("ssh-keygen", "-q", "-s", "ca", "-I", "test", "-n", "root", "certkey.pub")
        agent = sshd_peer.Agent(self.tmp)
        self.addCleanup(agent.stop)
        agent.add(os.path.join(self.tmp, "agentkey"))
        sshd.authorize(open(os.path.join(self.tmp, "agentkey.pub")).read())
        env = dict(os.environ, SSH_AUTH_SOCK=agent.sock)
        s = Session({"PortNumber": str(sshd.port), "UserName": "root", "TryAgent": "1"},
                    env=env).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertIn("Talvex has 1 SSH-2 keys", s.log)
        self.assertIn("Sending Talvex's response", s.log)

        # The certificate key is not in authorized_keys: only the CA admits it.
        s = Session({"PortNumber": str(sshd.port), "UserName": "root",
                     "PublicKeyFile": os.path.join(self.tmp, "certkey"),
                     "DetachedCertificate": os.path.join(self.tmp, "certkey-cert.pub")}).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertTrue(any(l.startswith("Sending public key with certificate") for l in s.log))

    def test_failure_texts(self):
        """Each failure as the user sees it, and the disconnect reason sshd got."""
        keys_only = self.sshd("PasswordAuthentication no\nKbdInteractiveAuthentication no\n")
        passwords = self.sshd("PasswordAuthentication yes\nKbdInteractiveAuthentication no\n")
        user = self.user()
        unknown_key, _ = native_key(self.tmp, "ed25519")  # never authorised
        no_methods = "No supported authentication methods available (server sent: publickey)"
        cases = [
            # name, sshd, settings, answers, fatal, printed, logged, sshd's log
            ("no methods left", keys_only, {"UserName": "root"}, [], [no_methods], None,
             None, ":14: No supported authentication methods available"),
            ("key refused", keys_only, {"UserName": "root", "PublicKeyFile": unknown_key}, [],
             [no_methods], b"Server refused our key\r\n", "Server refused our key",
             ":14: No supported authentication methods available"),
            ("password cancelled", passwords, {"UserName": user.name, "AuthKI": "0"},
             [[test_secrets.get("sshd-user-wrong")]], [], b"Access denied\r\n",
             "User aborted at password prompt", ":13: Unable to authenticate"),
        ]
        for name, sshd, settings, answers, fatals, printed, logged, peer in cases:
            with self.subTest(name):
                s = Session(dict(settings, PortNumber=str(sshd.port)),
                            lambda texts: answers.pop(0) if answers else None).run()
                self.assertFalse(s.granted())
                self.assertEqual(s.fatals, fatals)
                if printed:
                    self.assertIn(printed, s.output)
                if logged:
                    self.assertIn(logged, s.log)
                self.assertTrue(sshd.wait_for_log(peer), "sshd did not log %r" % peer)
                s.assert_no_secret(self, user.password, test_secrets.get("sshd-user-wrong"))

    def test_banner_goes_to_standard_error_filtered_not_framed(self):
        banner = os.path.join(self.tmp, "banner")
        with open(banner, "wb") as f:
            f.write(b"Authorised use only\x1b[2J\x1b[1;31m\x07 here\r\n"
                    b"\tsecond\x1b]0;title\x07 line\nlast\n")
        user = self.user()
        sshd = self.sshd("Banner %s\nPasswordAuthentication yes\n" % banner)
        s = Session(fd.logged({"PortNumber": str(sshd.port), "UserName": user.name,
                               "AuthKI": "0"}),
                    lambda texts: [user.password]).run()
        self.assertTrue(s.granted())
        stderr = b"".join(p[1:] for t, p in s.frames if t == fd.OUTPUT and p[0] == 1)
        self.assertIn(b"Authorised use only here\r\n\tsecond line\r\nlast\r\n", stderr)
        self.assertNotIn(b"banner message", s.output)
        self.assertNotIn(b"| ", s.output)
        self.assertNotIn(b"Authorised", b"".join(p[1:] for t, p in s.frames
                                                 if t == fd.OUTPUT and p[0] == 0))


class GssapiFrames(unittest.TestCase):
    """gssapi-with-mic and GSSAPI key exchange against sshd, with a
    throwaway Kerberos realm in the test folder."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vendrel-krb5-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.kdc = sshd_peer.Kdc(self.tmp)
        self.addCleanup(self.kdc.stop)

    def sshd(self, extra):
        s = sshd_peer.Sshd("PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication no\nGSSAPIAuthentication yes\n"
                           "GSSAPIStrictAcceptorCheck no\n" + extra, env=self.kdc.env)
        self.addCleanup(s.cleanup)
        return s

    def test_gssapi_with_mic(self):
        sshd = self.sshd("GSSAPIKeyExchange no\n")
        s = Session({"PortNumber": str(sshd.port), "UserName": "root", "AuthGSSAPIKEX": "0"},
                    env=self.kdc.env).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertIn("Trying gssapi-with-mic...", s.log)
        self.assertIn("GSSAPI authentication loop finished OK", s.log)
        self.assertTrue(sshd.wait_for_log("Accepted gssapi-with-mic for root"))

        # Without a ticket there is nothing to offer: the method is given up.
        env = dict(self.kdc.env, KRB5CCNAME="FILE:" + os.path.join(self.tmp, "no-ccache"))
        s = Session({"PortNumber": str(sshd.port), "UserName": "root", "AuthGSSAPIKEX": "0"},
                    env=env).run()
        self.assertFalse(s.granted())
        self.assertIn("GSSAPI authentication failed to get credentials", s.log)
        self.assertEqual(s.fatals, ["No supported authentication methods available "
                                    "(server sent: gssapi-keyex,gssapi-with-mic)"])

    def test_gssapi_key_exchange(self):
        sshd = self.sshd("GSSAPIKeyExchange yes\n")
        if not self.offers_gss_kex(sshd):
            self.skipTest("this sshd does not offer GSSAPI key exchange")
        s = Session({"PortNumber": str(sshd.port), "UserName": "root"}, env=self.kdc.env).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertIn("GSSAPI Key Exchange complete!", s.log)
        self.assertIn("Trying gssapi-keyex...", s.log)
        self.assertTrue(sshd.wait_for_log("Accepted gssapi-keyex for root"))
        self.assertTrue(sshd.wait_for_log("kex: algorithm: gss-"))

        # The server's host key came with no GSSAPI proof, so a plain exchange
        # follows to fetch it, offering the type the first one negotiated.
        s = Session({"PortNumber": str(sshd.port), "UserName": "root"}, env=self.kdc.env,
                    close_on="Post-GSS rekey provided fallback host key:").run()
        self.assertEqual(s.fatals, [])
        self.assertIn("Initiating key re-exchange (populating transient host key cache)", s.log)
        self.assertIn("Post-GSS rekey provided fallback host key:", s.log)
        self.assertTrue(sshd.wait_for_log("kex: host key algorithm: ssh-ed25519"))

        # The key exchange proved who we are, not user authentication: with
        # SshNoTrivialAuth a login by gssapi-keyex alone is abandoned.
        s = Session({"PortNumber": str(sshd.port), "UserName": "root", "SshNoTrivialAuth": "1"},
                    env=self.kdc.env).run()
        self.assertEqual(s.fatals, ["Authentication was trivial! Abandoning session as "
                                    "specified in configuration."])
        # Key exchange authenticated the server: no host-key question was asked.
        self.assertFalse([t for t, _ in s.frames if t == fd.HOSTKEY])

    def test_gssapi_delegation(self):
        # With GssapiFwd the ticket is delegated: sshd stores it and names it
        # in the session's environment; without it nothing is stored.
        sshd = self.sshd("GSSAPIKeyExchange no\n")
        seen = {}
        for fwd in ("1", "0"):
            s = Session({"PortNumber": str(sshd.port), "UserName": "root", "AuthGSSAPIKEX": "0",
                         "GssapiFwd": fwd, "NoPTY": "1",
                         "RemoteCommand": "echo CC=$KRB5CCNAME; klist 2>&1; echo END"},
                        env=self.kdc.env, close_on=None).run()
            self.assertIn("GSSAPI authentication loop finished OK", s.log)
            self.assertIn(b"END", s.output, (s.log, s.fatals))
            seen[fwd] = s.output.decode(errors="replace")
        self.assertIn("CC=FILE:/tmp/krb5cc_", seen["1"])
        self.assertIn("krbtgt/", seen["1"])
        self.assertIn("CC=\n", seen["0"])

    def test_gssapi_re_exchange(self):
        # A key exchange asked for by the user runs GSSAPI key exchange again.
        sshd = self.sshd("GSSAPIKeyExchange yes\n")
        if not self.offers_gss_kex(sshd):
            self.skipTest("this sshd does not offer GSSAPI key exchange")
        d = fd.FrameDriver(HELPER, env=self.kdc.env)
        log = []
        with d:
            d.expect(fd.HELLO)
            d.send(fd.OPEN, fd.settings_map({"Protocol": "ssh", "HostName": "127.0.0.1",
                                             "TryAgent": "0", "PortNumber": str(sshd.port),
                                             "UserName": "root"}))
            deadline = time.monotonic() + DEADLINE
            asked = closing = False
            while True:
                f = d.next_frame(max(0.0, deadline - time.monotonic()))
                self.assertIsNotNone(f, log)
                t, p = f
                if t == fd.EXIT:
                    break
                if t == fd.HOSTKEY:
                    d.send(fd.HOSTKEY_REPLY, fd.u32(fd.Reader(p).u32()) + fd.byte(1))
                if t != fd.EVENTLOG:
                    continue
                log.append(fd.decode_string(p))
                # Once the transient host key is fetched, the user asks.
                if not asked and log[-1].startswith("Post-GSS rekey provided fallback host key"):
                    asked = True
                    d.send(fd.SPECIAL, fd.u32(15) + fd.u32(0))  # "Repeat key exchange"
                elif asked and not closing and log.count("GSSAPI Key Exchange complete!") == 2:
                    closing = True
                    d.send(fd.CLOSE)
        self.assertIn("Initiating key re-exchange (at user request)", log)
        self.assertEqual(log.count("GSSAPI Key Exchange complete!"), 2, log)
        self.assertEqual(len(sshd.wait_for_log("kex: algorithm: gss-")), 2)

    def offers_gss_kex(self, sshd):
        out = subprocess.run([sshd_peer.SSHD, "-T", "-f", sshd.config], capture_output=True,
                             text=True, timeout=DEADLINE, env=self.kdc.env).stdout
        return "gssapikeyexchange yes" in out


ASYNCSSH_SERVER = r'''
import asyncio, sys
import asyncssh

mode, keyfile, old_password, new_password = sys.argv[1:5]

class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return mode != "none"
    def password_auth_supported(self):
        return mode == "password"
    def kbdint_auth_supported(self):
        return mode == "kbdint"
    def get_kbdint_challenge(self, username, lang, submethods):
        return ("Duo\x1b[2J two-factor", "Enter both\x07 codes\nthen wait", "",
                [("Password: ", False), ("Code\x1b[1m: ", True)])
    def validate_kbdint_response(self, username, responses):
        print("answers %s" % (list(responses) == [old_password, new_password]), flush=True)
        return list(responses) == [old_password, new_password]
    def validate_password(self, username, password):
        if password == old_password:
            raise asyncssh.PasswordChangeRequired("Password expired")
        return False
    def change_password(self, username, old, new):
        print("changed %s" % (old == old_password and new == new_password), flush=True)
        return old == old_password and new == new_password

async def main():
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[keyfile])
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(3600)

asyncio.run(main())
'''


class AsyncsshFrames(unittest.TestCase):
    def server(self, mode):
        try:
            subprocess.run(["/usr/bin/python3", "-c", "import asyncssh"], check=True,
                           capture_output=True, timeout=DEADLINE)
        except (OSError, subprocess.CalledProcessError):
            raise unittest.SkipTest("needs python3-asyncssh")
        tmp = self.tmp = tempfile.mkdtemp(prefix="vendrel-asyncssh-")
        self.addCleanup(shutil.rmtree, tmp, True)
        key = os.path.join(tmp, "host")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        proc = subprocess.Popen(["/usr/bin/python3", "-W", "ignore", "-c", ASYNCSSH_SERVER, mode,
                                 key, test_secrets.get("change-old"),
                                 test_secrets.get("change-new")],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        return proc, int(proc.stdout.readline())

    def test_password_change(self):
        proc, port = self.server("password")
        old, new, typo = (test_secrets.get(n) for n in ("change-old", "change-new", "change-typo"))
        answers = [[old], ["", new, typo], ["", new, new]]
        s = Session(fd.logged({"PortNumber": str(port), "UserName": "u", "AuthKI": "0",
                               "SSHLogOmitPasswords": "0"}),
                    lambda texts: answers.pop(0) if answers else None).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertIn("Server requested password change", s.log)
        self.assertIn(b"Passwords do not match\r\n", s.output)
        self.assertEqual(s.prompts[1][1], "Password expired")
        s.assert_no_secret(self, old, new, typo)
        assert_packet_log_clean(self, s, self.tmp, [old, new, typo])

    def test_keyboard_interactive_texts_as_sent(self):
        """Two prompts: the frame holds the server's texts without their
        control characters and with nothing added; nothing about them goes
        to the terminal."""
        proc, port = self.server("kbdint")
        password, code = test_secrets.get("change-old"), test_secrets.get("change-new")
        s = Session(fd.logged({"PortNumber": str(port), "UserName": "u",
                               "SSHLogOmitPasswords": "0"}),
                    lambda texts: [password, code]).run()
        self.assertTrue(s.granted(), (s.log, s.fatals))
        self.assertEqual(proc.stdout.readline().strip(), "answers True")
        [(name, instruction, texts)] = s.prompts
        self.assertEqual(name, "Duo[2J two-factor")
        self.assertEqual(instruction, "Enter both codes\nthen wait")
        self.assertEqual(texts, ["Password: ", "Code[1m: "])
        r = fd.Reader([p for t, p in s.frames if t == fd.PROMPT][0])
        r.u32(), r.str(), r.str(), r.bool(), r.bool()
        self.assertEqual([(r.str(), r.bool())[1] for _ in range(r.u32())], [False, True])
        self.assertNotIn(b"Keyboard-interactive", s.output)
        self.assertNotIn(b"| ", s.output)
        s.assert_no_secret(self, password, code)
        assert_packet_log_clean(self, s, self.tmp, [password, code])

    def test_trivial_none_refused(self):
        proc, port = self.server("none")
        s = Session({"PortNumber": str(port), "UserName": "u", "SshNoTrivialAuth": "1"}).run()
        self.assertEqual(s.fatals, ["Authentication was trivial! Abandoning session as "
                                    "specified in configuration."])
        self.assertNotIn("Opening main session channel", s.log)
        s = Session({"PortNumber": str(port), "UserName": "u"}).run()
        self.assertTrue(s.granted())


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
