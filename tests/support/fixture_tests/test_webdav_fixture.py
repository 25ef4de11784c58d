"""Proof of the WebDAV fixture, run inside `webdav_server.py run --`: curl
(an independent client) puts, lists, reads, conditionally replaces and
deletes a file with the basic-auth user the fixture exports; a stale
If-Match gets 412 and a wrong password 401. A second server started
alongside gets a port of its own."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import webdav_server  # noqa: E402

URL = os.environ.get("VN_WEBDAV_URL")
DEADLINE = 30


def curl(*args, password=None, data=None):
    """(status, headers, body) of one curl request; credentials go on
    curl's standard input, never on its command line."""
    user = os.environ["VN_WEBDAV_USER"]
    if password is None:
        with open(os.environ["VN_WEBDAV_PASSWORD_FILE"]) as f:
            password = f.read()
    config = 'user = "%s:%s"\n' % (user, password)
    upload = []
    if data is not None:
        fd, path = tempfile.mkstemp()
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        upload = ["-T", path]
    try:
        r = subprocess.run(["curl", "-s", "-K", "-", "-D", "/dev/stderr", "-w", "\n%{http_code}"]
                           + upload + list(args), input=config.encode(),
                           capture_output=True, timeout=DEADLINE)
    finally:
        if upload:
            os.unlink(upload[1])
    body, _, status = r.stdout.rpartition(b"\n")
    return int(status), r.stderr.decode(errors="replace"), body


def etag(headers):
    m = re.search(r'(?im)^etag:\s*(\S+)\s*$', headers)
    return m.group(1) if m else None


def strong_etag(url):
    """The file's tag as a strong one: Apache gives a file changed within
    the last second only a weak tag, which If-Match never matches, so the
    file is aged on disk instead of waiting."""
    path = os.path.join(os.environ["VN_WEBDAV_ROOT"], url[len(URL):])
    old = os.stat(path).st_mtime - 10
    os.utime(path, (old, old))
    tag = etag(curl("-I", url)[1])
    assert tag and not tag.startswith("W/"), tag
    return tag


class WebDavFixture(unittest.TestCase):
    def test_put_propfind_get_if_match_delete(self):
        item = URL + "records/one.json"
        self.assertEqual(curl("-X", "MKCOL", URL + "records/")[0], 201)
        self.assertEqual(curl(item, data=b'{"v": 1}')[0], 201)
        first = strong_etag(item)
        self.assertTrue(first)
        self.assertTrue(os.path.exists(os.path.join(os.environ["VN_WEBDAV_ROOT"], "records",
                                                    "one.json")))

        status, _, body = curl("-X", "PROPFIND", "-H", "Depth: 1", URL + "records/")
        self.assertEqual(status, 207)
        self.assertIn(b"/records/one.json</D:href>", body)
        self.assertIn(b"<lp1:getetag>%s</lp1:getetag>" % first.encode(), body)

        status, _, body = curl(item)
        self.assertEqual((status, body), (200, b'{"v": 1}'))

        # Someone else's change in between: the stale tag is refused and
        # the file keeps the newer content.
        self.assertEqual(curl(item, data=b'{"v": 2, "by": "other"}')[0], 204)
        second = strong_etag(item)
        self.assertNotEqual(first, second)
        status, _, _ = curl("-H", "If-Match: " + first, item, data=b'{"v": 3}')
        self.assertEqual(status, 412)
        self.assertEqual(curl(item)[2], b'{"v": 2, "by": "other"}')
        status, _, _ = curl("-H", "If-Match: " + second, item, data=b'{"v": 3}')
        self.assertEqual(status, 204)

        self.assertEqual(curl("-X", "DELETE", item)[0], 204)
        self.assertEqual(curl(item)[0], 404)

    def test_credentials_are_checked(self):
        self.assertEqual(curl(URL, password="")[0], 401)
        self.assertEqual(curl(URL, password=webdav_server.test_secrets.get("webdav-wrong"))[0], 401)
        self.assertEqual(curl("-X", "PROPFIND", "-H", "Depth: 0", URL)[0], 207)

    def test_a_second_server_gets_its_own_port(self):
        with webdav_server.WebDav() as other:
            self.assertNotEqual(other.url, URL)
            status = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                     other.url], capture_output=True, text=True,
                                    timeout=DEADLINE).stdout
            self.assertEqual(status, "401")


if __name__ == "__main__":
    if not URL:
        sys.exit("run inside webdav_server.py run --")
    unittest.main()
