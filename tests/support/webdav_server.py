"""A WebDAV server for tests: Apache (mod_dav, mod_dav_fs) in the
foreground with a configuration, folder, lock database and basic-auth user
of its own, on a loopback port of its own.

Apache cannot listen on port 0, so a random port is tried and, when Apache
reports "Address already in use", another one; the server counts as ready
once Apache has written its pid file (after binding) and answers OPTIONS
with its DAV header. The user's password is this run's test_secrets
"webdav-user"; the password file Apache reads holds only its bcrypt hash.

    with WebDav() as dav:
        dav.url, dav.user, dav.password, dav.root

`webdav_server.py run -- COMMAND [ARGS...]` runs COMMAND with
VN_WEBDAV_URL (the collection's URL, ending in "/"), VN_WEBDAV_USER,
VN_WEBDAV_PASSWORD_FILE (a 0600 file) and VN_WEBDAV_ROOT (the folder on
disk) set, and exits with its status. The server's folder is a private
temporary one (Apache's own user must reach it); its logs are copied to
$VN_TEST_STATE/webdav/ at the end.
"""

import base64
import http.client
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_secrets  # noqa: E402

APACHE = "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"
DEADLINE = 30.0
USER = "vendrel-dav"

CONFIG = """ServerRoot "{dir}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{dir}/httpd.pid"
DefaultRuntimeDir "{dir}/run"
Mutex file:{dir}/run default
ErrorLog "{dir}/error.log"
LogLevel info
LogFormat "%h %u \\"%r\\" %>s %b" brief
CustomLog "{dir}/access.log" brief
{user}
LoadModule mpm_event_module {modules}/mod_mpm_event.so
LoadModule authn_core_module {modules}/mod_authn_core.so
LoadModule authn_file_module {modules}/mod_authn_file.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule authz_user_module {modules}/mod_authz_user.so
LoadModule auth_basic_module {modules}/mod_auth_basic.so
LoadModule dav_module {modules}/mod_dav.so
LoadModule dav_fs_module {modules}/mod_dav_fs.so
StartServers 1
ServerLimit 1
ThreadsPerChild 16
MaxRequestWorkers 16
KeepAliveTimeout 5
DavLockDB "{dir}/lock/DavLock"
DocumentRoot "{dir}/dav"
<Directory />
  Require all denied
  AllowOverride None
</Directory>
<Directory "{dir}/dav">
  Dav On
  AuthType Basic
  AuthName "Vendrel test"
  AuthBasicProvider file
  AuthUserFile "{dir}/htpasswd"
  Require valid-user
</Directory>
"""


class WebDav:
    def __init__(self):
        for tool in (APACHE, "/usr/bin/htpasswd"):
            if not os.path.exists(tool):
                raise RuntimeError("needs %s (apache2, apache2-utils)" % tool)
        self.dir = tempfile.mkdtemp(prefix="vendrel-dav-")
        self.user = USER
        self.password = test_secrets.get("webdav-user")
        self.root = os.path.join(self.dir, "dav")
        self.proc = None
        self.port = None
        try:
            self._prepare()
            self._start()
        except BaseException:
            self.close()
            raise
        self.url = "http://127.0.0.1:%d/" % self.port

    def _prepare(self):
        for sub in ("dav", "lock", "run"):
            os.mkdir(os.path.join(self.dir, sub))
        subprocess.run(["/usr/bin/htpasswd", "-i", "-c", "-B", os.path.join(self.dir, "htpasswd"),
                        self.user], input=self.password.encode(), check=True, timeout=DEADLINE,
                       capture_output=True)
        fd = os.open(os.path.join(self.dir, "password"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(self.password)
        self.user_line = ""
        if os.geteuid() == 0:
            # Apache will not serve as root; its children run as www-data,
            # which must reach the folder, write the collection and the
            # lock database, and read the hashes.
            www = pwd.getpwnam("www-data")
            self.user_line = "User www-data\nGroup www-data"
            os.chmod(self.dir, 0o755)
            for sub in ("dav", "lock", "run"):
                os.chown(os.path.join(self.dir, sub), www.pw_uid, www.pw_gid)
            os.chmod(os.path.join(self.dir, "htpasswd"), 0o644)

    def _start(self):
        for _ in range(20):
            port = 20000 + secrets.randbelow(40000)
            with open(os.path.join(self.dir, "httpd.conf"), "w") as f:
                f.write(CONFIG.format(dir=self.dir, port=port, modules=MODULES, user=self.user_line))
            for name in ("httpd.pid", "error.log"):
                try:
                    os.unlink(os.path.join(self.dir, name))
                except FileNotFoundError:
                    pass
            self.proc = subprocess.Popen([APACHE, "-DFOREGROUND", "-f",
                                          os.path.join(self.dir, "httpd.conf")],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                         env={"PATH": "/usr/sbin:/usr/bin:/bin", "LANG": "C"})
            if self._ready(port):
                self.port = port
                return
            err = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
            log = self._log("error.log")
            self._stop_proc()
            if "Address already in use" not in err + log:
                raise RuntimeError("Apache did not start:\n%s\n%s" % (err, log[-3000:]))
        raise RuntimeError("Apache found no free port in 20 tries")

    def stop(self):
        """Stops Apache; the folder, configuration and port stay for start_again()."""
        self._stop_proc()

    def start_again(self):
        """Apache again on the same port and folder, after stop()."""
        try:
            os.unlink(os.path.join(self.dir, "httpd.pid"))
        except FileNotFoundError:
            pass
        self.proc = subprocess.Popen([APACHE, "-DFOREGROUND", "-f", os.path.join(self.dir, "httpd.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     env={"PATH": "/usr/sbin:/usr/bin:/bin", "LANG": "C"})
        if not self._ready(self.port):
            raise RuntimeError("Apache did not start again:\n%s" % self._log("error.log")[-3000:])

    def access_log(self):
        return self._log("access.log")

    def _ready(self, port):
        pidfile = os.path.join(self.dir, "httpd.pid")
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with open(pidfile) as f:
                    if int(f.read().strip() or 0) == self.proc.pid:
                        return self._answers(port)
            except (FileNotFoundError, ValueError):
                pass
            # Apache has no readiness notice we can block on; look again
            # shortly, within the deadline.
            time.sleep(0.02)
        return False

    def _answers(self, port):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE)
        try:
            conn.request("OPTIONS", "/", headers={"Authorization": self.auth_header()})
            r = conn.getresponse()
            r.read()
            return r.status == 200 and "1" in (r.getheader("DAV") or "")
        except OSError:
            return False
        finally:
            conn.close()

    def auth_header(self):
        return "Basic " + base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()

    def _log(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _stop_proc(self):
        if self.proc and self.proc.poll() is None:
            # SIGTERM stops Apache and its children at once.
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stderr.close()

    def close(self):
        self._stop_proc()
        state = os.environ.get("VN_TEST_STATE")
        if state:
            keep = os.path.join(state, "webdav")
            os.makedirs(keep, exist_ok=True)
            for name in ("httpd.conf", "error.log", "access.log"):
                if os.path.exists(os.path.join(self.dir, name)):
                    shutil.copy(os.path.join(self.dir, name), keep)
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return dict(os.environ, VN_WEBDAV_URL=self.url, VN_WEBDAV_USER=self.user,
                    VN_WEBDAV_PASSWORD_FILE=os.path.join(self.dir, "password"),
                    VN_WEBDAV_ROOT=self.root)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if len(argv) < 3 or argv[0] != "run" or argv[1] != "--":
        sys.exit("usage: webdav_server.py run -- COMMAND [ARGS...]")
    with WebDav() as dav:
        return subprocess.run(argv[2:], env=dav.env()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
