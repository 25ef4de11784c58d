"""Two installations in step through one Apache WebDAV collection.

    test_two_profiles.py DRIVER SUPPORT_DIR

Each profile is its own sync_profile_driver process with its own HOME,
XDG folders, preferences, session store and keyring (gnome-keyring in a
private D-Bus session). The scenarios run in order on the same server;
after each one the server's folder is searched for this run's secrets.
"""

import base64
import http.server
import json
import os
import select
import shutil
import subprocess
import sys
import threading
import time

DRIVER = sys.argv[1]
SUPPORT = sys.argv[2]
sys.path.insert(0, SUPPORT)
import test_secrets  # noqa: E402
import webdav_server  # noqa: E402

DEADLINE = 120.0
STATE = os.environ["VN_TEST_STATE"]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)


class Profile:
    def __init__(self, name):
        self.name = name
        root = os.path.join(STATE, "profile-" + name)
        shutil.rmtree(root, ignore_errors=True)
        env = dict(os.environ, VN_TEST_STATE=root, HOME=root + "/home", XDG_CONFIG_HOME=root + "/config",
                   XDG_DATA_HOME=root + "/data", XDG_CACHE_HOME=root + "/cache", XDG_STATE_HOME=root + "/state",
                   XDG_RUNTIME_DIR=root + "/runtime")
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                    "XDG_RUNTIME_DIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        self.proc = subprocess.Popen([os.path.join(SUPPORT, "secret_service_env.sh"), DRIVER],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.expect("ready")

    def read(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], DEADLINE)
        if not ready:
            raise RuntimeError("%s: no answer within %d s" % (self.name, DEADLINE))
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("%s: the driver ended (%s)" % (self.name, self.proc.poll()))
        return json.loads(line)

    def expect(self, event):
        got = self.read()
        if got.get("event") != event:
            raise RuntimeError("%s: expected %s, got %r" % (self.name, event, got))

    def send(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def call(self, **command):
        self.send(**command)
        answer = self.read()
        if not answer.get("ok"):
            raise RuntimeError("%s: %r failed: %r" % (self.name, command, answer))
        return answer

    def go(self):
        self.proc.stdin.write("go\n")
        self.proc.stdin.flush()

    def sync(self):
        return self.call(cmd="sync")

    def dump(self):
        return self.call(cmd="dump")

    def close(self):
        try:
            self.send(cmd="quit")
            self.proc.wait(30)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def age(dav):
    """Apache tags a file written within the last second weakly, and a weak
    tag never meets a condition; move every record into the past, as if the
    other machine had written a while ago."""
    zone = os.path.join(dav.root, "VendrelZone")
    past = time.time() - 60
    for entry in os.listdir(zone) if os.path.isdir(zone) else []:
        path = os.path.join(zone, entry)
        if os.path.isfile(path):
            os.utime(path, (past, past))


def records(dav):
    zone = os.path.join(dav.root, "VendrelZone")
    return sorted(e[:-5] for e in os.listdir(zone) if e.endswith(".json")) if os.path.isdir(zone) else []


def comparable(session):
    s = json.loads(json.dumps(session))
    s.pop("createdAt", None)
    s.get("settings", {}).pop("ProxyPassword", None)
    return s


SECRET_NAMES = ("proxy", "sshd-user", "ssh1", "webdav-user")


def no_secrets_on_server(dav, scenario):
    needles = [(name, form, needle) for name in SECRET_NAMES
               for form, needle in test_secrets.needles(test_secrets.get(name))]
    for top, _, files in os.walk(dav.root):
        for f in files:
            with open(os.path.join(top, f), "rb") as fh:
                data = fh.read()
            for name, form, needle in needles:
                check(needle not in data, "%s: secret %s (%s) in %s" % (scenario, name, form, f))


class Garbage(http.server.BaseHTTPRequestHandler):
    """A server that answers the account check and then garbage."""
    mode = "html"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind="text/html"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", '"x"')
        self.end_headers()
        self.wfile.write(body)

    def do_PROPFIND(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.headers.get("Depth") == "0":
            return self.reply(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response>'
                                   b'<D:href>/</D:href></D:response></D:multistatus>', "application/xml")
        if self.mode == "html":
            return self.reply(207, b"<html><body>It works!</body></html>")
        if self.mode == "truncated":
            return self.reply(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>',
                              "application/xml")
        # A well-formed listing of records that are garbage.
        entries = b"".join(b"<D:response><D:href>/VendrelZone/%s.json</D:href><D:propstat><D:prop>"
                           b"<D:getetag>\"e\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                           b"</D:propstat></D:response>" % n for n in self.names)
        return self.reply(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response>'
                               b'<D:href>/VendrelZone/</D:href></D:response>' + entries + b"</D:multistatus>",
                          "application/xml")

    def do_MKCOL(self):
        self.reply(405, b"")

    def do_GET(self):
        self.reply(200, b"<html>not a record</html>" if b"session" in self.path.encode() else b'{"recordType": 5}')

    def do_PUT(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reply(403, b"")

    do_DELETE = do_PUT


def main():
    password = test_secrets.get("webdav-user")
    with webdav_server.WebDav() as dav:
        a, b = Profile("a"), Profile("b")
        try:
            for p in (a, b):
                p.call(cmd="configure", url=dav.url, user=dav.user, password=password)
                # Saved secrets of each machine, which never travel.
                p.call(cmd="keyring", account="password:ssh:alice@db.example:22", secret=test_secrets.get("sshd-user"))
                p.call(cmd="keyring", account="passphrase:/home/alice/.ssh/id", secret=test_secrets.get("ssh1"))
            scenarios(dav, a, b)
        finally:
            a.close()
            b.close()
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("all scenarios passed")
    return 0


def scenarios(dav, a, b):
    password = test_secrets.get("webdav-user")
    # --- A session, the defaults and the eleven preferences travel ---------
    s1 = a.call(cmd="save_session", name="db", settings={
        "HostName": "db.example", "UserName": "alice", "ProxyPassword": test_secrets.get("proxy"),
        "Vendrel.StartupCommand": "uptime"})["id"]
    a.call(cmd="save_defaults", settings={"PortNumber": "2222"})
    prefs = {"themeMode": "dark", "appIcon": "classic", "AppleLanguages": ["de", "en"], "updatePolicy": "auto",
             "updateFrequency": "daily", "AppLock.Enabled": True, "AppLock.LockOnLaunch": False,
             "AppLock.IdleMinutes": 7, "collapsedSettingCategories": ["SSH"], "knownTags": ["prod", "web"],
             "snippets": {"bytes": base64.b64encode(b'[{"name":"uptime"}]').decode()}}
    for key, value in prefs.items():
        a.call(cmd="set_pref", key=key, value=value)
    check(a.sync()["status"] == "synced", "first upload")
    age(dav)
    r = b.sync()
    check(r["status"] == "synced", "first fetch: %r" % r)
    da, db = a.dump(), b.dump()
    check(comparable(da["sessions"][s1]) == comparable(db["sessions"][s1]),
          "the session arrives as saved: %r / %r" % (da["sessions"][s1], db["sessions"].get(s1)))
    check("ProxyPassword" not in db["sessions"][s1]["settings"], "no proxy password arrives")
    check(db["defaults"]["settings"] == {"PortNumber": "2222"}, "defaults arrive: %r" % db["defaults"])
    check(db["prefs"] == da["prefs"] == prefs, "preferences arrive with their types: %r" % db["prefs"])
    check(db["snippetReloads"] == 1, "a remote snippets reloads the snippet store")
    check("knownTags" in db["applied"], "knownTags is written")
    check(db["dirty"] == {}, "nothing arrived counts as a local change")
    no_secrets_on_server(dav, "first sync")

    # --- Edits both ways ----------------------------------------------------
    b.call(cmd="save_session", id=s1, name="db (B)")
    b.call(cmd="save_defaults", settings={"PortNumber": "2200"})
    b.call(cmd="set_pref", key="themeMode", value="light")
    age(dav)
    check(b.sync()["status"] == "synced", "B's edits go up")
    age(dav)
    check(a.sync()["status"] == "synced", "A takes B's edits")
    da = a.dump()
    check(da["sessions"][s1]["name"] == "db (B)", "an edit flows back")
    check(da["defaults"]["settings"] == {"PortNumber": "2200"}, "defaults flow back")
    check(da["prefs"]["themeMode"] == "light", "a preference flows back")
    no_secrets_on_server(dav, "edits")

    # --- A conflict: the later edit wins; the stale write gets 412 ----------
    a.call(cmd="save_session", id=s1, name="db (A, earlier)")
    b.call(cmd="save_session", id=s1, name="db (B, later)")
    age(dav)
    a.call(cmd="pause", verb="PUT")
    a.send(cmd="sync")
    a.expect("paused")  # A has listed and read, and holds its write
    check(b.sync()["status"] == "synced", "B writes first")
    age(dav)
    log_before = dav.access_log().count('" 412 ')
    a.go()
    r = a.read()
    check(r["status"] == "synced", "A's run settles the conflict: %r" % r)
    check(dav.access_log().count('" 412 ') > log_before, "A's stale PUT was refused with 412")
    age(dav)
    check(b.sync()["status"] == "synced" and a.sync()["status"] == "synced", "one more run each")
    da, db = a.dump(), b.dump()
    check(da["sessions"][s1]["name"] == db["sessions"][s1]["name"] == "db (B, later)",
          "both hold the later edit: %r / %r" % (da["sessions"][s1]["name"], db["sessions"][s1]["name"]))
    check(da["sessions"][s1]["savedAt"] == db["sessions"][s1]["savedAt"], "both hold the later savedAt")

    # --- Deletions ----------------------------------------------------------
    s2 = a.call(cmd="save_session", name="gone", settings={"HostName": "gone.example"})["id"]
    s3 = a.call(cmd="save_session", name="kept", settings={"HostName": "kept.example"})["id"]
    age(dav)
    a.sync()
    age(dav)
    b.sync()
    a.call(cmd="delete_session", id=s2)
    a.call(cmd="delete_session", id=s3)
    check(set(a.dump()["pending"]) == {s2, s3}, "deletions wait with their times")
    age(dav)
    check(a.sync()["status"] == "synced", "A sends its deletions")
    check(a.dump()["pending"] == {}, "sent deletions are settled")
    check(("session-" + s2) not in records(dav), "the record is gone from the server")
    b.call(cmd="save_session", id=s3, name="kept, edited on B after A's deletion")
    age(dav)
    r = b.sync()
    db = b.dump()
    check(r["status"] == "synced", "B's run after the deletion: %r" % r)
    check(s2 not in db["sessions"], "a deletion on A reaches B")
    check(s2 in db["panesTold"], "open panes on B are told first")
    check(s3 in db["sessions"], "a session edited on B after A's deletion survives")
    age(dav)
    a.sync()
    da = a.dump()
    check(s3 in da["sessions"], "and comes back to A")
    check(s2 not in da["sessions"], "A's own pull never revives what it deleted")
    no_secrets_on_server(dav, "deletions")

    # --- A preference removed on A is removed on B while B's is clean -------
    a.call(cmd="remove_pref", key="appIcon")
    age(dav)
    a.sync()
    age(dav)
    b.sync()
    check("appIcon" not in b.dump()["prefs"], "a removed preference is removed elsewhere")

    # --- The server goes away in the middle of a push -----------------------
    names = ["cut-%d" % i for i in range(4)]
    ids = [a.call(cmd="save_session", name=n, settings={"HostName": n + ".example"})["id"] for n in names]
    a.call(cmd="delete_session", id=s3)
    a.call(cmd="set_pref", key="themeMode", value="system")
    token_before = a.dump()["token"]
    age(dav)
    a.call(cmd="pause", verb="PUT", nth=2)
    a.send(cmd="sync")
    a.expect("paused")
    dav.stop()
    a.go()
    r = a.read()
    check(r["status"] == "failed" and r["lastError"].startswith("[4] "),
          "the server stopped mid-push fails with [4]: %r" % r)
    da = a.dump()
    check("themeMode" in da["dirty"], "the dirty mark is kept")
    check(s3 in da["pending"], "the pending deletion is kept")
    check(da["token"] == token_before, "the token is kept")
    # Stopped before the run: [4] as well.
    r = a.sync()
    check(r["status"] == "failed" and r["lastError"].startswith("[4] "), "a stopped server is [4]: %r" % r)
    dav.start_again()
    age(dav)
    r = a.sync()
    check(r["status"] == "synced", "the next run completes: %r" % r)
    da = a.dump()
    check(da["dirty"] == {} and da["pending"] == {}, "everything settled after the server came back")
    on_server = records(dav)
    for i in ids:
        check(on_server.count("session-" + i) == 1, "nothing lost, nothing doubled: %s" % i)
    check(("session-" + s3) not in on_server, "the deletion reached the server")
    age(dav)
    b.sync()
    db = b.dump()
    check(all(i in db["sessions"] for i in ids) and s3 not in db["sessions"], "B has the same sessions")
    check(db["prefs"].get("themeMode") == "system", "B has the preference")
    no_secrets_on_server(dav, "server away")

    # --- A server returning garbage changes nothing ---------------------------
    before = a.dump()
    for mode in ("html", "truncated", "records"):
        Garbage.mode = mode
        Garbage.names = [b"session-" + i.encode() for i in ids] + [b"defaultSettings", b"pref-themeMode"]
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Garbage)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            a.call(cmd="configure", url="http://127.0.0.1:%d/" % server.server_address[1], user="x", password="y")
            r = a.sync()
            after = a.dump()
            for key in ("sessions", "defaults", "prefs", "pending"):
                check(after[key] == before[key], "garbage (%s) changed %s" % (mode, key))
            check(r["status"] == "failed" or mode == "records", "garbage (%s) fails the run: %r" % (mode, r))
            if mode != "records":
                check(r["lastError"].startswith("[1] "), "garbage (%s) is [1]: %r" % (mode, r))
        finally:
            server.shutdown()
            server.server_close()
    a.call(cmd="configure", url=dav.url, user=dav.user, password=password)
    age(dav)
    check(a.sync()["status"] == "synced", "back on the real server")

    # --- Token lost, collection deleted: only what the cloud lacks goes up ---
    a.call(cmd="forget_token")
    puts = dav.access_log().count('"PUT ')
    age(dav)
    check(a.sync()["status"] == "synced", "a full fetch after the token was lost")
    check(dav.access_log().count('"PUT ') == puts, "nothing the cloud has is uploaded again")
    kept_by_b = b.call(cmd="save_session", name="only on B", settings={"HostName": "b.example"})["id"]
    age(dav)
    b.sync()
    age(dav)
    a.sync()
    shutil.rmtree(os.path.join(dav.root, "VendrelZone"))
    age(dav)
    check(a.sync()["status"] == "synced", "a deleted collection is made again")
    check(kept_by_b in a.dump()["sessions"], "A's sessions are not deleted with the collection")
    age(dav)
    puts = dav.access_log().count('"PUT ')
    check(b.sync()["status"] == "synced", "B after the collection was made again")
    db = b.dump()
    check(kept_by_b in db["sessions"] and all(i in db["sessions"] for i in ids),
          "B keeps its sessions although its token is of the old collection")
    check(dav.access_log().count('"PUT ') == puts, "B uploads nothing the new collection has")
    no_secrets_on_server(dav, "lost token")


if __name__ == "__main__":
    sys.exit(main())
