"""Login peers for the SSH frame tests: OpenSSH's sshd on loopback with its
own folder, host key and configuration, a throwaway local user with a
password made for the run, and OpenSSH's ssh-agent on a socket in a test
folder. Each skips the test (unittest.SkipTest) when what it needs is absent.
"""

import base64
import os
import secrets
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import test_secrets

SSHD = "/usr/sbin/sshd"
DEADLINE = 30.0


ZVK_CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "helper", "keys",
                           "tests", "zvk_checker.py")


def native_key(folder, kind="ed25519", comment="session-key", passphrase=None, name="id.zvk"):
    """A login key in our native format, written by the independent checker
    (Argon2id-protected when a passphrase is given); returns the file and the
    public line for authorized_keys."""
    alg, pub, priv = subprocess.run(["/usr/bin/python3", ZVK_CHECKER, "genkey", kind],
                                    capture_output=True, text=True, check=True,
                                    timeout=DEADLINE).stdout.split()
    args = ["/usr/bin/python3", ZVK_CHECKER, "write", alg, pub, priv, comment.encode().hex(), "3"]
    if passphrase:
        args += [passphrase, "Argon2id", "8192", "1", "1", "00" * 16]
    text = subprocess.run(args, capture_output=True, check=True, timeout=DEADLINE).stdout
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path, "%s %s" % (alg, base64.b64encode(bytes.fromhex(pub)).decode())


class Sshd:
    """sshd -D -e on 127.0.0.1; `extra` is appended to its configuration.
    Its log (stderr) is kept in `log` for the tests to search."""

    def __init__(self, extra="", use_pam=False, host_keys=None, log_level="DEBUG3", env=None):
        if not os.path.exists(SSHD) or not shutil.which("ssh-keygen"):
            raise unittest.SkipTest("needs %s and ssh-keygen (openssh-server)" % SSHD)
        if not os.path.isdir("/run/sshd"):
            try:
                os.makedirs("/run/sshd", 0o755)
            except OSError:
                raise unittest.SkipTest("sshd needs its privilege-separation folder /run/sshd")
        self.dir = tempfile.mkdtemp(prefix="vendrel-sshd-")
        os.chmod(self.dir, 0o755)
        if host_keys is None:
            key = os.path.join(self.dir, "host_ed25519")
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key],
                           check=True, timeout=DEADLINE)
            host_keys = [key]
        self.host_keys = list(host_keys)
        self.authorized_keys = os.path.join(self.dir, "authorized_keys")
        open(self.authorized_keys, "w").close()
        os.chmod(self.authorized_keys, 0o644)
        self.config = os.path.join(self.dir, "sshd_config")
        with open(self.config, "w") as f:
            f.write("ListenAddress 127.0.0.1\n%sPidFile %s\nUsePAM %s\n"
                    "StrictModes no\nLogLevel %s\nAuthorizedKeysFile %s\n%s"
                    % ("".join("HostKey %s\n" % k for k in self.host_keys),
                       os.path.join(self.dir, "pid"), "yes" if use_pam else "no",
                       log_level, self.authorized_keys, extra))
        self.log = b""
        self.lock = threading.Condition()
        self.proc = None
        self.env = env
        self.port = self._start()

    def _start(self):
        # sshd binds the port itself, so another test may take it between
        # our look and its bind: that one failure is retried with another.
        for _ in range(50):
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
            self.log = b""
            self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", self.config, "-p", str(port)],
                                         stderr=subprocess.PIPE, env=self.env)
            if self._listening(port):
                return port
            self.stop()
            self.proc.stderr.close()
            if b"Address already in use" not in self.log:
                break
        raise unittest.SkipTest("sshd did not start: %r" % self.log[-2000:])

    def _listening(self, port):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.proc.stderr], [], [], deadline - time.monotonic())
            if not r:
                break
            chunk = os.read(self.proc.stderr.fileno(), 4096)
            if not chunk:
                return False
            self.log += chunk
            if b"Server listening on 127.0.0.1 port %d" % port in self.log:
                threading.Thread(target=self._drain, daemon=True).start()
                return True
        return False

    def _drain(self):
        while True:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                return
            with self.lock:
                self.log += chunk
                self.lock.notify_all()

    def log_text(self):
        with self.lock:
            return self.log.decode(errors="replace")

    def wait_for_log(self, text, timeout=DEADLINE, since=0):
        """The log lines holding `text`, once one has come (sshd may write
        it after our side of the connection has ended, and a thread reads
        it); [] at the deadline. `since`: a length of log_text() before which
        lines do not count."""
        def found():
            lines = self.log.decode(errors="replace")[since:].splitlines()
            return [l for l in lines if text in l]
        with self.lock:
            self.lock.wait_for(found, timeout)
            return found()

    def authorize(self, public_line):
        with open(self.authorized_keys, "a") as f:
            f.write(public_line.strip() + "\n")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(DEADLINE)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def host_keys(folder, kinds=("ed25519", "ecdsa-256", "ecdsa-384", "ecdsa-521", "rsa", "dsa")):
    """Host keys made by ssh-keygen in `folder`, by kind ("ecdsa-384" is an
    ECDSA key of 384 bits); returns {kind: private key file}."""
    if not shutil.which("ssh-keygen"):
        raise unittest.SkipTest("needs ssh-keygen")
    out = {}
    for kind in kinds:
        t, _, bits = kind.partition("-")
        path = os.path.join(folder, "host_" + kind)
        if not os.path.exists(path):
            subprocess.run(["ssh-keygen", "-q", "-t", t, "-N", "", "-f", path]
                           + (["-b", bits] if bits else []), check=True, timeout=DEADLINE)
        out[kind] = path
    return out


def fingerprint(pubfile):
    """The SHA256:... field ssh-keygen -lf prints for a public key file."""
    line = subprocess.run(["ssh-keygen", "-lf", pubfile], capture_output=True, text=True,
                          check=True, timeout=DEADLINE).stdout
    return line.split()[1]


class TestUser:
    """A local user with this run's password (test_secrets "sshd-user"),
    removed afterwards."""

    def __init__(self):
        if os.geteuid() != 0 or not shutil.which("useradd") or not shutil.which("chpasswd"):
            raise unittest.SkipTest("creating a test user needs root, useradd and chpasswd")
        self.name = "vnua%s" % secrets.token_hex(3)
        self.password = test_secrets.get("sshd-user")
        subprocess.run(["useradd", "-m", "-s", "/bin/sh", self.name], check=True,
                       timeout=DEADLINE)
        subprocess.run(["chpasswd"], input=("%s:%s\n" % (self.name, self.password)).encode(),
                       check=True, timeout=DEADLINE)

    def remove(self):
        subprocess.run(["userdel", "-r", self.name], timeout=DEADLINE,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _die_with_parent():
    """For a child's preexec_fn: killed when the test process ends, even by
    a crash that skips its clean-up."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


class Agent:
    """ssh-agent on a socket in `folder`, in the foreground as this test's
    child (in its process group, killed with it); `add` loads private key
    files."""

    def __init__(self, folder):
        if not shutil.which("ssh-agent") or not shutil.which("ssh-add"):
            raise unittest.SkipTest("needs ssh-agent and ssh-add")
        self.sock = os.path.join(folder, "agent.sock")
        self.proc = subprocess.Popen(["ssh-agent", "-D", "-a", self.sock],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent)
        self.pid = self.proc.pid
        # It says where its socket is once it is listening.
        r, _, _ = select.select([self.proc.stdout], [], [], DEADLINE)
        line = os.read(self.proc.stdout.fileno(), 4096) if r else b""
        if b"SSH_AUTH_SOCK=" not in line:
            self.stop()
            raise AssertionError("ssh-agent did not start: %r" % line)

    def add(self, *keyfiles):
        subprocess.run(["ssh-add"] + list(keyfiles), env=dict(os.environ, SSH_AUTH_SOCK=self.sock),
                       check=True, timeout=DEADLINE, capture_output=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(DEADLINE)
        self.proc.stdout.close()


class Kdc:
    """A throwaway Kerberos realm kept wholly in `folder`: its configuration,
    database, stash, keytab and credentials cache, krb5kdc on a free loopback
    port, host/127.0.0.1 and host/localhost in the keytab sshd reads, and a
    ticket for `user` got from a keytab (no password on any command line).
    `env` holds the variables that point a process at it."""

    REALM = "VENDREL.TEST"
    TOOLS = ("/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit")

    def __init__(self, folder, user="root"):
        missing = [t for t in self.TOOLS if not os.path.exists(t)]
        if missing:
            raise unittest.SkipTest("needs %s (krb5-kdc, krb5-admin-server, krb5-user)"
                                    % ", ".join(missing))
        self.dir = folder
        self.proc = None
        path = lambda name: os.path.join(folder, name)
        self._write_config(self._free_port())
        open(path("kadm5.acl"), "w").close()
        self.env = dict(os.environ, KRB5_CONFIG=path("krb5.conf"),
                        KRB5_KDC_PROFILE=path("kdc.conf"),
                        KRB5CCNAME="FILE:" + path("ccache"),
                        KRB5_KTNAME="FILE:" + path("keytab"),
                        KRB5RCACHEDIR=folder, KRB5RCACHETYPE="none")
        run = lambda *a, **kw: subprocess.run(list(a), env=self.env, timeout=DEADLINE,
                                              capture_output=True, check=True, **kw)
        try:
            # -P needs the master key on the command line; feed it on stdin instead.
            master = secrets.token_urlsafe(18)
            run("/usr/sbin/kdb5_util", "create", "-s", "-r", self.REALM,
                input=("%s\n%s\n" % (master, master)).encode())
            for host in ("127.0.0.1", "localhost"):
                run("/usr/sbin/kadmin.local", "-r", self.REALM, "-q", "addprinc -randkey host/" + host)
                run("/usr/sbin/kadmin.local", "-r", self.REALM, "-q",
                    "ktadd -k %s host/%s" % (path("keytab"), host))
            run("/usr/sbin/kadmin.local", "-r", self.REALM, "-q", "addprinc -randkey " + user)
            run("/usr/sbin/kadmin.local", "-r", self.REALM, "-q",
                "ktadd -k %s %s" % (path("client.keytab"), user))
        except (OSError, subprocess.CalledProcessError) as e:
            raise unittest.SkipTest("could not set up a Kerberos realm: %s" % e)
        # krb5kdc binds the port itself; one taken in between by another
        # test is retried with another port.
        for _ in range(50):
            open(path("kdc.log"), "wb").close()
            self.proc = subprocess.Popen(["/usr/sbin/krb5kdc", "-n", "-r", self.REALM],
                                         env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            r = self._kinit(user)
            if r is None:
                return
            self.stop()
            with open(path("kdc.log"), "rb") as f:
                if b"Address already in use" not in f.read():
                    break
            self._write_config(self._free_port())
        raise unittest.SkipTest("the test KDC did not answer: %r" % r.stderr[-500:])

    def _kinit(self, user):
        """None once a ticket is got; the last kinit result when the KDC
        ended or the deadline passed. kinit retries until the KDC answers."""
        deadline = time.monotonic() + DEADLINE
        while True:
            r = subprocess.run(["/usr/bin/kinit", "-k", "-t",
                                os.path.join(self.dir, "client.keytab"), user],
                               env=self.env, capture_output=True, timeout=DEADLINE)
            if r.returncode == 0:
                return None
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return r
            select.select([], [], [], 0.1)

    def _free_port(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def _write_config(self, port):
        path = lambda name: os.path.join(self.dir, name)
        with open(path("krb5.conf"), "w") as f:
            f.write("[libdefaults]\n default_realm = %s\n dns_lookup_kdc = false\n"
                    " dns_lookup_realm = false\n rdns = false\n dns_canonicalize_hostname = false\n"
                    " udp_preference_limit = 1\n"
                    # Tickets can be delegated (GssapiFwd).
                    " forwardable = true\n"
                    "[realms]\n %s = {\n  kdc = 127.0.0.1:%d\n }\n"
                    "[domain_realm]\n 127.0.0.1 = %s\n localhost = %s\n"
                    % (self.REALM, self.REALM, port, self.REALM, self.REALM))
        with open(path("kdc.conf"), "w") as f:
            f.write("[kdcdefaults]\n kdc_listen = 127.0.0.1:%d\n kdc_tcp_listen = 127.0.0.1:%d\n"
                    "[realms]\n %s = {\n  database_name = %s\n  key_stash_file = %s\n"
                    "  acl_file = %s\n }\n[logging]\n kdc = FILE:%s\n"
                    % (port, port, self.REALM, path("principal"), path("stash"),
                       path("kadm5.acl"), path("kdc.log")))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(DEADLINE)
