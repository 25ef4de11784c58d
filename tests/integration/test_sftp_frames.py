"""SFTP mode end to end: frames 10-12 in, 139-144 out.

The helper's session channel is a subsystem child named by
VENDREL_TEST_SFTP_SERVER (see helper/frontend/testbackend): OpenSSH's
sftp-server, or the fault-injecting server of tests/support. The checks are
the application's view, so they can be pointed at a real sshd once the SSH
backend exists (give the connection settings in VENDREL_SFTP_TEST_SETTINGS as
key=value lines, and run the real helper).

Usage: test_sftp_frames.py HELPER [--large] [unittest args]
"""

import errno
import hashlib
import os
import stat
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
LARGE = False
SFTP_SERVER = "/usr/lib/openssh/sftp-server"
FAULT_SERVER = "/usr/bin/python3 " + os.path.join(HERE, "..", "support", "sftp_fault_server.py")
NOISE = (fd.EVENTLOG, fd.SPECIALS, fd.OUTPUT)
LIST, STAT, MKDIR, RMDIR, REMOVE, RENAME, GET, PUT, CREATE = range(1, 10)


def connection_settings():
    pairs = {"HostName": "sftp-test-host"}
    for line in os.environ.get("VENDREL_SFTP_TEST_SETTINGS", "").splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            pairs[k] = v
    return pairs


def read_attrs(r):
    return {"flags": r.u32(), "size": struct_u64(r), "perm": r.u32(), "mtime": struct_u64(r)}


def struct_u64(r):
    return (r.u32() << 32) | r.u32()


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write_pattern(path, size):
    block = bytes((i * 7 + 3) & 0xFF for i in range(65536))
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n


class Sftp:
    """One helper in SFTP mode."""

    def __init__(self, test, server=SFTP_SERVER, wait_ready=True):
        self.dir = tempfile.mkdtemp(prefix="vendrel-sftp-")
        test.addCleanup(lambda: os.system("rm -rf '%s'" % self.dir))
        self.d = fd.FrameDriver(HELPER, env={"VENDREL_TEST_SFTP_SERVER": server})
        test.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.d.send(fd.OPEN_SFTP, fd.settings_map(connection_settings()))
        self.next_id = 1
        if wait_ready:
            self.home = fd.decode_string(self.expect(fd.SFTP_READY))

    def expect(self, type_, timeout=fd.DEFAULT_TIMEOUT):
        return self.d.expect(type_, timeout=timeout, skip=NOISE)

    def p(self, name):
        return os.path.join(self.dir, name)

    def send_op(self, op, path, path2=None):
        id_ = self.next_id
        self.next_id += 1
        payload = fd.u32(id_) + fd.byte(op) + fd.string(path)
        if path2 is not None:
            payload += fd.string(path2)
        self.d.send(fd.SFTP_OP, payload)
        return id_

    def status(self, type_, id_):
        r = fd.Reader(self.expect(type_))
        got, ok = r.u32(), r.bool()
        assert got == id_, (got, id_)
        return r, ok

    def result(self, op, path, path2=None):
        id_ = self.send_op(op, path, path2)
        r, ok = self.status(fd.SFTP_RESULT, id_)
        text = r.str()
        assert r.done() and (text == "") == ok
        return ok, text

    def list(self, path):
        r, ok = self.status(fd.SFTP_ENTRIES, self.send_op(LIST, path))
        if not ok:
            text = r.str()
            assert r.done()
            return None, text
        entries = {}
        for _ in range(r.u32()):
            name, longname = r.str(), r.str()
            entries[name] = (longname, read_attrs(r))
        assert r.done()
        return entries, ""

    def stat(self, path):
        r, ok = self.status(fd.SFTP_ATTRS, self.send_op(STAT, path))
        out = read_attrs(r) if ok else r.str()
        assert r.done()
        return ok, out

    def transfer_reply(self, id_, timeout=120):
        """(ok, message, progress frames) of one transfer."""
        progress = []
        while True:
            t, payload = self.d.next_frame(timeout)
            r = fd.Reader(payload)
            if t == fd.SFTP_PROGRESS:
                assert r.u32() == id_
                progress.append((struct_u64(r), struct_u64(r)))
            elif t == fd.SFTP_DONE:
                assert r.u32() == id_
                ok, text = r.bool(), r.str()
                assert r.done() and (text == "") == ok
                return ok, text, progress
            elif t not in NOISE:
                raise AssertionError("unexpected frame %d" % t)

    def transfer(self, op, src, dst):
        return self.transfer_reply(self.send_op(op, src, dst))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".part"))


class SftpServerTests(unittest.TestCase):
    def setUp(self):
        os.umask(0o022)

    def test_ready_names_the_servers_start_folder(self):
        s = Sftp(self)
        self.assertEqual(s.home, os.path.realpath(s.d.tmpdir))

    def test_listing_matches_the_file_system(self):
        s = Sftp(self)
        write_pattern(s.p("a"), 1234)
        os.chmod(s.p("a"), 0o640)
        os.mkdir(s.p("sub"), 0o751)
        os.symlink("a", s.p("link"))
        os.utime(s.p("a"), (1000000000, 1600000000))
        entries, text = s.list(s.dir)
        self.assertEqual(text, "")
        self.assertEqual(set(entries), {".", "..", "a", "sub", "link"})
        for name, (longname, a) in entries.items():
            st = os.lstat(s.p(name))
            self.assertEqual(a["flags"] & 0xD, 0xD, name)
            if name == "..":
                # The parent is shared with tests running beside this one, which
                # change its size and mtime at any moment.
                continue
            self.assertEqual((a["size"], a["perm"], a["mtime"]),
                             (st.st_size, st.st_mode, int(st.st_mtime)), name)
            self.assertTrue(longname.endswith(name), longname)

    def test_listing_a_missing_folder_fails_with_the_status_text(self):
        s = Sftp(self)
        self.assertEqual(s.list(s.p("nope")), (None, "no such file or directory"))

    def test_stat(self):
        s = Sftp(self)
        write_pattern(s.p("f"), 70000)
        os.chmod(s.p("f"), 0o604)
        ok, a = s.stat(s.p("f"))
        st = os.stat(s.p("f"))
        self.assertTrue(ok)
        self.assertEqual((a["size"], a["perm"], a["mtime"]), (70000, st.st_mode, int(st.st_mtime)))
        self.assertEqual(s.stat(s.p("missing")), (False, "no such file or directory"))

    def test_folder_and_file_management(self):
        s = Sftp(self)
        self.assertEqual(s.result(MKDIR, s.p("d")), (True, ""))
        self.assertTrue(os.path.isdir(s.p("d")))
        self.assertFalse(s.result(MKDIR, s.p("d"))[0])
        self.assertEqual(s.result(CREATE, s.p("d/new")), (True, ""))
        self.assertEqual(os.path.getsize(s.p("d/new")), 0)
        # Create never truncates an existing file.
        with open(s.p("d/new"), "wb") as f:
            f.write(b"keep")
        self.assertFalse(s.result(CREATE, s.p("d/new"))[0])
        self.assertEqual(read(s.p("d/new")), b"keep")
        self.assertEqual(s.result(RENAME, s.p("d/new"), s.p("d/renamed")), (True, ""))
        self.assertEqual(os.listdir(s.p("d")), ["renamed"])
        self.assertEqual(s.result(REMOVE, s.p("d/missing")), (False, "no such file or directory"))
        self.assertEqual(s.result(REMOVE, s.p("d/renamed")), (True, ""))
        self.assertEqual(s.result(RMDIR, s.p("d")), (True, ""))
        self.assertFalse(os.path.exists(s.p("d")))

    def test_transfers_of_boundary_sizes_match_by_sha256(self):
        s = Sftp(self)
        sizes = [0, 1, 65535, 65536]
        for n in (1, 2, 3, 33):
            sizes += [32768 * n - 1, 32768 * n, 32768 * n + 1]
        if LARGE:
            sizes.append(64 << 20)
        for size in sizes:
            with self.subTest(size=size):
                write_pattern(s.p("src"), size)
                for op, src, dst in ((GET, "src", "got"), (PUT, "src", "put")):
                    ok, text, progress = s.transfer(op, s.p(src), s.p(dst))
                    self.assertEqual((ok, text), (True, ""))
                    self.assertEqual(sha256(s.p(dst)), sha256(s.p("src")))
                    # One progress frame per full 64 KiB, each with the total.
                    self.assertEqual(len(progress), size // 65536)
                    last = 0
                    for done, total in progress:
                        self.assertEqual(total, size)
                        self.assertGreaterEqual(done - last, 65536)
                        last = done
                    os.unlink(s.p(dst))
        self.assertEqual(leftovers(s.dir), [])

    def test_download_modes_follow_the_server_masked_with_0666(self):
        s = Sftp(self)
        for remote_mode, local_mode in ((0o751, 0o640), (0o666, 0o644), (0o600, 0o600)):
            with self.subTest(mode=oct(remote_mode)):
                write_pattern(s.p("m"), 10)
                os.chmod(s.p("m"), remote_mode)
                self.assertTrue(s.transfer(GET, s.p("m"), s.p("m.got"))[0])
                self.assertEqual(stat.S_IMODE(os.stat(s.p("m.got")).st_mode), local_mode)
                os.unlink(s.p("m.got"))

    def test_upload_sends_the_local_mode(self):
        s = Sftp(self)
        write_pattern(s.p("x"), 10)
        os.chmod(s.p("x"), 0o750)
        self.assertTrue(s.transfer(PUT, s.p("x"), s.p("x.up"))[0])
        self.assertEqual(stat.S_IMODE(os.stat(s.p("x.up")).st_mode), 0o750 & ~0o022)

    def test_failed_download_keeps_an_existing_target(self):
        s = Sftp(self)
        with open(s.p("target"), "wb") as f:
            f.write(b"old")
        self.assertEqual(s.transfer(GET, s.p("missing"), s.p("target"))[:2],
                         (False, "no such file or directory"))
        self.assertEqual(read(s.p("target")), b"old")
        self.assertEqual(leftovers(s.dir), [])

    def test_download_to_a_symbolic_link_is_refused(self):
        s = Sftp(self)
        write_pattern(s.p("remote"), 100)
        os.symlink(s.p("elsewhere"), s.p("link"))
        ok, text, _ = s.transfer(GET, s.p("remote"), s.p("link"))
        self.assertEqual((ok, text), (False, "%s: %s" % (s.p("link"), os.strerror(errno.ELOOP))))
        self.assertFalse(os.path.exists(s.p("elsewhere")))
        self.assertEqual(leftovers(s.dir), [])
        # The remote handle was closed: the next operation is answered.
        self.assertTrue(s.stat(s.p("remote"))[0])

    def test_local_errors_name_the_path(self):
        s = Sftp(self)
        ok, text, _ = s.transfer(PUT, s.p("absent"), s.p("r"))
        self.assertEqual((ok, text), (False, "%s: %s" % (s.p("absent"), os.strerror(errno.ENOENT))))
        write_pattern(s.p("remote"), 100)
        ok, text, _ = s.transfer(GET, s.p("remote"), s.p("no/such/dir/x"))
        self.assertEqual((ok, text), (False, "%s: %s" % (s.p("no/such/dir/x"),
                                                         os.strerror(errno.ENOENT))))

    def test_cancelling_a_queued_transfer_sends_nothing_for_it(self):
        s = Sftp(self)
        with open(s.p("big"), "wb") as f:
            f.truncate(1 << 30)
        first = s.send_op(GET, s.p("big"), s.p("one"))
        second = s.send_op(GET, s.p("big"), s.p("two"))
        s.d.send(fd.SFTP_CANCEL, fd.u32(second))
        self.assertEqual(fd.Reader(s.expect(fd.SFTP_PROGRESS)).u32(), first)
        s.d.send(fd.SFTP_CANCEL, fd.u32(first))
        self.assertEqual(s.transfer_reply(first)[:2], (False, "Cancelled"))
        # No progress and no file: the second never started.
        self.assertEqual(s.transfer_reply(second), (False, "Cancelled", []))
        self.assertEqual(sorted(os.listdir(s.dir)), ["big"])

    def test_cancelling_running_transfers(self):
        s = Sftp(self)
        with open(s.p("big"), "wb") as f:
            f.truncate(1 << 30)  # sparse: far more than moves before the cancel
        with open(s.p("target"), "wb") as f:
            f.write(b"old")
        for op, dst in ((GET, "target"), (PUT, "uploaded")):
            with self.subTest(op=op):
                id_ = s.send_op(op, s.p("big"), s.p(dst))
                self.assertEqual(fd.Reader(s.expect(fd.SFTP_PROGRESS)).u32(), id_)
                s.d.send(fd.SFTP_CANCEL, fd.u32(id_))
                self.assertEqual(s.transfer_reply(id_)[:2], (False, "Cancelled"))
        self.assertEqual(read(s.p("target")), b"old")
        self.assertEqual(leftovers(s.dir), [])
        # The stream is still in step.
        self.assertTrue(s.stat(s.p("big"))[0])

    def test_cancel_has_no_effect_on_other_operations(self):
        s = Sftp(self)
        write_pattern(s.p("f"), 5)
        id_ = s.send_op(STAT, s.p("f"))
        s.d.send(fd.SFTP_CANCEL, fd.u32(id_))
        r, ok = s.status(fd.SFTP_ATTRS, id_)
        self.assertTrue(ok)

    def test_operations_before_ready_run_in_order_and_unknown_codes_get_no_reply(self):
        s = Sftp(self, wait_ready=False)
        os.mkdir(s.p("early"))
        a = s.send_op(STAT, s.p("early"))
        s.send_op(10, s.p("early"))
        b = s.send_op(RMDIR, s.p("early"))
        s.expect(fd.SFTP_READY)
        self.assertTrue(s.status(fd.SFTP_ATTRS, a)[1])
        self.assertTrue(s.status(fd.SFTP_RESULT, b)[1])


class RestrictedServerTests(unittest.TestCase):
    """sftp-server's read-only mode and its deny-list."""

    def test_read_only_refuses_writes(self):
        s = Sftp(self, server=SFTP_SERVER + " -R")
        write_pattern(s.p("f"), 100)
        for op, args in ((MKDIR, ("d",)), (REMOVE, ("f",)), (RENAME, ("f", "g")),
                         (CREATE, ("new",))):
            with self.subTest(op=op):
                self.assertEqual(s.result(op, *map(s.p, args)), (False, "permission denied"))
        self.assertEqual(s.transfer(PUT, s.p("f"), s.p("up"))[:2], (False, "permission denied"))
        self.assertTrue(s.transfer(GET, s.p("f"), s.p("down"))[0])
        self.assertEqual(sorted(os.listdir(s.dir)), ["down", "f"])

    def test_deny_list(self):
        s = Sftp(self, server=SFTP_SERVER + " -P remove,opendir")
        write_pattern(s.p("f"), 100)
        self.assertEqual(s.result(REMOVE, s.p("f")), (False, "permission denied"))
        self.assertEqual(s.list(s.dir), (None, "permission denied"))
        self.assertTrue(s.stat(s.p("f"))[0])


class FaultServerTests(unittest.TestCase):
    def fault(self, mode, *args, wait_ready=True):
        return Sftp(self, server=" ".join([FAULT_SERVER, mode] + [str(a) for a in args]),
                    wait_ready=wait_ready)

    def test_version_above_3_is_refused(self):
        s = self.fault("version4", wait_ready=False)
        self.assertEqual(fd.decode_string(s.expect(fd.FATAL)),
                         "Server did not start the SFTP subsystem")
        self.assertEqual(fd.decode_exit(s.expect(fd.EXIT)),
                         (-1, "Server did not start the SFTP subsystem"))

    def test_version_2_is_accepted(self):
        self.assertEqual(self.fault("version2").home, "/")

    def test_listing_caps(self):
        for count, expected in ((100000, None), (100001, "directory too large to list")):
            with self.subTest(count=count):
                entries, text = self.fault("ok", count).list("/dir")
                if expected:
                    self.assertEqual((entries, text), (None, expected))
                else:
                    self.assertEqual(len(entries), count)

    def test_listing_is_complete_only_at_end_of_folder(self):
        for mode, text in (("listerror", "failure"), ("listdies", "connection lost"),
                           ("namecount", "malformed FXP_NAME packet")):
            with self.subTest(mode=mode):
                self.assertEqual(self.fault(mode, 5000).list("/dir"), (None, text))

    def test_endless_empty_name_replies_fail_the_listing(self):
        self.assertEqual(self.fault("emptynames").list("/dir"),
                         (None, "directory listing made no progress"))

    def test_unusable_names_are_left_out_and_counted(self):
        s = self.fault("oddnames")
        entries, text = s.list("/dir")
        self.assertEqual(text, "")
        self.assertEqual(sorted(entries), sorted([".", "..", "cr\rlf\nesc\x1b", "plain"]))
        lines = [fd.decode_string(p) for t, p in s.d.skipped if t == fd.EVENTLOG]
        self.assertIn('4 entries of the listing of /dir left out: a name that was empty or held '
                      '"/" or a NUL', lines)

    def test_bad_read_replies_fail_the_download(self):
        for mode in ("longread", "shortread"):
            with self.subTest(mode=mode):
                s = self.fault(mode, 3, 200000)
                with open(s.p("target"), "wb") as f:
                    f.write(b"old")
                self.assertEqual(s.transfer(GET, "/file", s.p("target"))[:2],
                                 (False, "download failed"))
                self.assertEqual(read(s.p("target")), b"old")
                self.assertEqual(leftovers(s.dir), [])

    def test_good_download_from_the_fault_server(self):
        s = self.fault("ok", 3, 200000)
        self.assertTrue(s.transfer(GET, "/file", s.p("got"))[0])
        pattern = bytes(range(251))
        expected = (pattern * (200000 // 251 + 1))[:200000]
        self.assertEqual(read(s.p("got")), expected)

    def test_download_without_a_server_mode_is_0644(self):
        # Under umask 002 a wrong default such as 0666 would show.
        os.umask(0o002)
        self.addCleanup(os.umask, 0o022)
        s = self.fault("noperm", 3, 1000)
        self.assertTrue(s.transfer(GET, "/file", s.p("got"))[0])
        self.assertEqual(stat.S_IMODE(os.stat(s.p("got")).st_mode), 0o644)

    def test_mismatched_request_id(self):
        s = self.fault("mismatch")
        self.assertEqual(s.stat("/file"), (False, "connection lost"))
        entries, _ = s.list("/dir")
        self.assertEqual(len(entries), 3)

    def test_oversized_reply_ends_sftp_mode(self):
        s = self.fault("oversized")
        self.assertEqual(s.stat("/file"), (False, "connection lost"))
        self.assertEqual(fd.decode_string(s.expect(fd.FATAL)),
                         "SFTP protocol error: packet too large")
        self.assertEqual(s.expect(fd.EXIT)[:4], b"\xff\xff\xff\xff")


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    if "--large" in sys.argv:
        sys.argv.remove("--large")
        LARGE = True
    unittest.main()
