"""The helper's seat, log policy and session messages, end to end.

Run against vendrel-session-testbackend, whose backends are scripted by the
lines of the input frames (see helper/frontend/testbackend). The frames and
their checks are the application's view, so the same checks can later be
pointed at a real backend.

Usage: test_session_seat.py PATH_TO_VENDREL_SESSION_TESTBACKEND [unittest args]
"""

import os
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import framedriver as fd  # noqa: E402

HELPER = None
NOISE = (fd.EVENTLOG, fd.ECHOEDIT)
START_SETTINGS = {"HostName": "host1", "Protocol": "ssh"}


def decode_prompt(payload):
    r = fd.Reader(payload)
    out = {"id": r.u32(), "name": r.str(), "instruction": r.str(),
           "to_server": r.bool(), "from_server": r.bool()}
    out["prompts"] = [(r.str(), r.bool()) for _ in range(r.u32())]
    assert r.done()
    return out


def decode_text_list(r):
    return [(r.byte(), r.str()) for _ in range(r.u32())]


def decode_output(payload):
    r = fd.Reader(payload)
    return r.byte(), r.rest()


def prompt_reply(id_, answered, answers=()):
    return fd.u32(id_) + fd.boolean(answered) + b"".join(fd.string(a) for a in answers)


class Session:
    """One helper with a started session."""

    def __init__(self, test, settings=None, env=None, start=True):
        self.d = fd.FrameDriver(HELPER, env=env)
        test.addCleanup(self.d.close)
        self.d.expect(fd.HELLO)
        self.events = []
        if start:
            self.open(settings if settings is not None else START_SETTINGS)

    def open(self, settings, raw=None):
        self.d.send(fd.OPEN, raw if raw is not None else fd.settings_map(settings))
        self.specials = self.expect(fd.SPECIALS)

    def expect(self, type_, skip=NOISE):
        payload = self.d.expect(type_, skip=skip)
        for t, p in self.d.skipped:
            if t == fd.EVENTLOG:
                self.events.append(fd.decode_string(p))
        self.d.skipped.clear()
        return payload

    def cmd(self, line):
        self.d.send(fd.INPUT, (line + "\n").encode())

    def output(self, skip=NOISE):
        stream, data = decode_output(self.expect(fd.OUTPUT, skip))
        return data.decode("utf-8", "replace") if stream == 0 else ("stderr", data)

    def expect_output(self, test, text):
        test.assertEqual(self.output(), text)

    def marker(self, test, skip=NOISE):
        """Asserts that nothing but `skip` frames came before a fresh marker."""
        self.cmd("out marker")
        test.assertEqual(self.output(skip), "marker")

    def conf(self):
        self.cmd("showconf")
        line = self.output()
        assert line.startswith("conf "), line
        return dict(kv.split("=", 1) for kv in line[5:].strip().split(" "))

    def settings_changed(self):
        """Reads up to the "Settings changed" line, keeping event lines."""
        while True:
            type_, payload = self.d.next_frame()
            if type_ == fd.EVENTLOG:
                text = fd.decode_string(payload)
                if text == "Settings changed":
                    return
                self.events.append(text)

    def end(self):
        self.d.send(fd.CLOSE)
        return self.d.expect_exit(skip=NOISE + (fd.OUTPUT,))


class Prompts(unittest.TestCase):
    def test_prompt_frame_and_answers(self):
        s = Session(self)
        s.cmd("prompts 3 1")
        p = decode_prompt(s.expect(fd.PROMPT))
        self.assertEqual((p["name"], p["instruction"]), ("Test name", "Test instruction"))
        self.assertEqual((p["to_server"], p["from_server"]), (True, False))
        self.assertEqual(p["prompts"], [("Prompt 1: ", False), ("Prompt 2: ", True),
                                        ("Prompt 3: ", False)])
        s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"], True, ["a", "", "c\u00e9"]))
        s.expect_output(self, "answers: [a] [] [c\u00e9]\n")

    def test_name_and_instruction_only_when_required(self):
        s = Session(self)
        s.cmd("prompts 1 0")
        p = decode_prompt(s.expect(fd.PROMPT))
        self.assertEqual((p["name"], p["instruction"]), ("", ""))

    def test_replies_to_ids_not_pending_are_dropped(self):
        s = Session(self)
        s.cmd("prompts 1 1")
        p = decode_prompt(s.expect(fd.PROMPT))
        s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"] + 100, True, ["wrong id"]))
        s.d.send(fd.HOSTKEY_REPLY, fd.u32(p["id"]) + fd.byte(1))  # wrong kind
        s.d.send(fd.DIALOG_REPLY, fd.u32(p["id"]) + fd.boolean(True))  # wrong kind
        s.d.send(fd.PROMPT_REPLY, fd.u32(p["id"])[:3])  # not even an id
        s.marker(self)
        s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"], True, ["right"]))
        s.expect_output(self, "answers: [right]\n")
        s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"], True, ["again"]))
        s.marker(self)

    def test_ids_are_unique_across_kinds(self):
        s = Session(self)
        s.cmd("prompts 1 1")
        s.cmd("hostkey")
        s.cmd("weak x")
        ids = [decode_prompt(s.expect(fd.PROMPT))["id"],
               fd.Reader(s.expect(fd.HOSTKEY)).u32(), fd.Reader(s.expect(fd.DIALOG)).u32()]
        self.assertEqual(len(set(ids)), 3)
        self.assertNotIn(0, ids)

    def test_incomplete_or_refused_answers_abort(self):
        cases = {
            "fewer strings than prompts": lambda i: prompt_reply(i, True, ["only one"]),
            "not answered": lambda i: prompt_reply(i, False, ["x", "y"]),
            "cut inside a string": lambda i: prompt_reply(i, True, ["one", "two"])[:-2],
            "no answered flag": lambda i: fd.u32(i),
        }
        for name, reply in cases.items():
            with self.subTest(name):
                s = Session(self)
                s.cmd("prompts 2 1")
                p = decode_prompt(s.expect(fd.PROMPT))
                s.d.send(fd.PROMPT_REPLY, reply(p["id"]))
                s.expect_output(self, "answers: aborted\n")


class HostKeys(unittest.TestCase):
    def hostkey(self, s):
        s.cmd("hostkey")
        r = fd.Reader(s.expect(fd.HOSTKEY))
        id_ = r.u32()
        self.assertEqual((r.str(), r.u32(), r.str(), r.str()),
                         ("testhost", 2222, "ssh-ed25519", "0x10001,0xabcdef"))
        self.assertEqual(decode_text_list(r), [(3, "Unknown host key"),
                                               (0, 'Accept: click "Accept"')])
        self.assertTrue(r.done())
        return id_

    def stored(self, s):
        path = os.path.join(s.d.zarvodir, "sshhostkeys")
        if not os.path.exists(path):
            return False
        with open(path) as f:
            return "testhost" in f.read()

    def test_decisions(self):
        # Only 1 and 2 go ahead; anything else, or no byte, aborts.
        cases = [(b"\x00", "no", False), (b"\x01", "yes", False), (b"\x02", "yes", True),
                 (b"\x03", "no", False), (b"\xff", "no", False), (b"", "no", False)]
        for decision, answer, stored in cases:
            with self.subTest(decision=decision):
                s = Session(self)
                id_ = self.hostkey(s)
                s.d.send(fd.HOSTKEY_REPLY, fd.u32(id_) + decision)
                s.expect_output(self, "confirmed: %s\n" % answer)
                self.assertEqual(self.stored(s), stored)


class Dialogs(unittest.TestCase):
    def test_confirmation_dialogs(self):
        for cmd, kind in (("weak", 0), ("weakcached", 1)):
            for reply, answer in ((b"\x01", "yes"), (b"\x05", "yes"), (b"\x00", "no"),
                                  (b"", "no")):
                with self.subTest(cmd=cmd, reply=reply):
                    s = Session(self)
                    s.cmd(cmd + " Use arcfour?")
                    r = fd.Reader(s.expect(fd.DIALOG))
                    id_, got_kind = r.u32(), r.byte()
                    self.assertEqual(got_kind, kind)
                    self.assertEqual(decode_text_list(r), [(0, "Use arcfour?")])
                    s.d.send(fd.DIALOG_REPLY, fd.u32(id_) + reply)
                    s.expect_output(self, "confirmed: %s\n" % answer)

    def test_dialog_reply_with_hostkey_id_is_ignored(self):
        s = Session(self)
        s.cmd("hostkey")
        id_ = fd.Reader(s.expect(fd.HOSTKEY)).u32()
        s.d.send(fd.DIALOG_REPLY, fd.u32(id_) + fd.boolean(True))
        s.marker(self)
        s.d.send(fd.HOSTKEY_REPLY, fd.u32(id_) + fd.byte(1))
        s.expect_output(self, "confirmed: yes\n")


def decode_specials(payload):
    r = fd.Reader(payload)
    out = [(r.str(), r.s32(), r.s32()) for _ in range(r.u32())]
    assert r.done()
    return out


class Specials(unittest.TestCase):
    def test_menu_at_start_and_on_change(self):
        s = Session(self)
        self.assertEqual(decode_specials(s.specials), [("Rekey", 15, 0)])
        s.cmd("specials nested")
        self.assertEqual(decode_specials(s.expect(fd.SPECIALS)), [
            ("Break", 0, 0), ("", -4, 0), ("Signals", -3, 0), ("INT", 17, 0),
            ("More", -3, 0), ("USR1", 28, 7), ("", -2, 0), ("", -2, 0), ("Ping", 3, -5)])
        s.cmd("specials none")
        self.assertEqual(fd.Reader(s.expect(fd.SPECIALS)).u32(), 0)

    def test_special_frames(self):
        s = Session(self)
        s.d.send(fd.SPECIAL, fd.u32(15) + fd.u32(-3))
        s.expect_output(self, "special 15 -3\n")
        s.d.send(fd.SPECIAL, fd.u32(16))             # no argument
        s.d.send(fd.SPECIAL, fd.u32(33) + fd.u32(0))  # no such code
        s.marker(self)

    def test_special_before_open_is_ignored(self):
        s = Session(self, start=False)
        s.d.send(fd.SPECIAL, fd.u32(2) + fd.u32(0))
        s.open(START_SETTINGS)
        s.marker(self)


class Resize(unittest.TestCase):
    def test_resize_validation(self):
        s = Session(self)
        for cols, rows in ((0, 24), (80, 2147483648), (0xFFFFFFFF, 5)):
            s.d.send(fd.RESIZE, fd.u32(cols) + fd.u32(rows))
        s.d.send(fd.RESIZE, fd.u32(100))  # short
        s.marker(self)
        s.d.send(fd.RESIZE, fd.u32(1) + fd.u32(1))
        s.expect_output(self, "size 1x1\n")
        s.d.send(fd.RESIZE, fd.u32(132) + fd.u32(50))
        s.expect_output(self, "size 132x50\n")

    def test_resize_before_open_is_replaced_by_the_open(self):
        s = Session(self, start=False)
        s.d.send(fd.RESIZE, fd.u32(132) + fd.u32(50))
        s.open({"HostName": "host1", "TermWidth": "90", "TermHeight": "30"})
        conf = s.conf()
        self.assertEqual((conf["TermWidth"], conf["TermHeight"]), ("90", "30"))


class SessionStart(unittest.TestCase):
    def test_trailing_key_without_value_is_refused(self):
        s = Session(self, start=False)
        raw = (fd.settings_map({"HostName": "host1", "PortNumber": "2200", "Protocol": "ssh"})
               + fd.string("UserName"))
        s.d.send(fd.OPEN, raw)
        want = "Settings refused: the settings map ends inside a pair"
        self.assertEqual(fd.decode_string(s.expect(fd.FATAL)), want)
        self.assertEqual(s.d.expect_exit(skip=NOISE), (-1, want))

    def test_host_name_is_tidied(self):
        cases = [(" alice@host1:22 ", "host1", "alice"), ("[::1]:22", "[::1]", ""),
                 ("fe80::1:2", "fe80::1:2", ""), ("a@b@host2", "host2", "a@b"),
                 ("ho st\t3", "host3", "")]
        for given, host, user in cases:
            with self.subTest(given=given):
                s = Session(self, {"HostName": given})
                conf = s.conf()
                self.assertEqual((conf["HostName"], conf["UserName"]), (host, user))

    def test_defaults_are_ssh_on_port_22(self):
        s = Session(self, {"HostName": "host1"})
        self.assertEqual(s.conf()["PortNumber"], "22")
        self.assertIn("Test backend connected to host1 port 22", s.events)

    def test_refused_protocol_and_failed_start(self):
        cases = [({"HostName": "h", "Protocol": "supdup"}, "This protocol is not supported yet"),
                 ({"HostName": "refuse.invalid"}, "Test backend refused the connection")]
        for settings, text in cases:
            with self.subTest(text):
                d = fd.FrameDriver(HELPER)
                self.addCleanup(d.close)
                d.expect(fd.HELLO)
                d.send(fd.OPEN, fd.settings_map(settings))
                self.assertEqual(fd.decode_string(d.expect(fd.FATAL, skip=NOISE)), text)
                self.assertEqual(d.expect_exit(), (-1, text))
                self.assertEqual(d.wait(), 0)

    def test_missing_jump_host_session_is_an_error(self):
        d = fd.FrameDriver(HELPER)
        self.addCleanup(d.close)
        d.expect(fd.HELLO)
        d.send(fd.OPEN, fd.settings_map({"HostName": "h", "ProxyMethod": "6",
                                         "ProxyHost": "vendrel-jump-missing"}))
        text = 'Jump host session "vendrel-jump-missing" not found'
        self.assertEqual(fd.decode_string(d.expect(fd.FATAL)), text)
        self.assertEqual(d.expect_exit(), (-1, text))

    def test_second_open_is_ignored(self):
        s = Session(self)
        s.d.send(fd.OPEN, fd.settings_map({"HostName": "other"}))
        self.assertEqual(s.conf()["HostName"], "host1")


class Exit(unittest.TestCase):
    def test_exit_code_is_the_backends(self):
        for code in (0, 130, 2147483647):
            with self.subTest(code=code):
                s = Session(self)
                s.cmd("exit %d" % code)
                self.assertEqual(s.d.expect_exit(skip=NOISE), (code, ""))

    def test_fatal_then_exit_with_same_text(self):
        s = Session(self)
        s.cmd("fatal Connection reset by peer")
        self.assertEqual(fd.decode_string(s.expect(fd.FATAL)), "Connection reset by peer")
        self.assertEqual(s.d.expect_exit(skip=NOISE), (-1, "Connection reset by peer"))

    def test_close_while_connected(self):
        self.assertEqual(Session(self).end(), (-1, ""))

    def test_nonfatal(self):
        s = Session(self)
        s.cmd("nonfatal Something odd")
        self.assertEqual(fd.decode_string(s.expect(fd.NONFATAL)), "Something odd")


class Output(unittest.TestCase):
    def test_stdout_and_stderr(self):
        s = Session(self)
        s.cmd("out a\\x00b")
        s.expect_output(self, "a\x00b")
        s.cmd("err oops")
        self.assertEqual(s.output(), ("stderr", b"oops"))

    def test_banner_loses_escape_sequences_and_control_characters(self):
        # Whole escape sequences go, as do controls other than tab, CR and
        # LF; a bare line feed ends its line with CR LF.
        s = Session(self)
        s.cmd("banner Welcome\\e[2J\\e[1;31m to\\x09h\u00f6st\\x07\\e]0;t\\x07\\r\\nLogin:\\nnext")
        stream, data = s.output()
        self.assertEqual(stream, "stderr")
        self.assertEqual(data, "Welcome to\th\u00f6st\r\nLogin:\r\nnext".encode())


class EchoEdit(unittest.TestCase):
    def echoedit(self, s):
        r = fd.Reader(s.expect(fd.ECHOEDIT, skip=(fd.EVENTLOG,)))
        return r.bool(), r.bool()

    def test_raw_like_backend(self):
        cases = [({}, (True, True)), ({"LocalEcho": "1"}, (False, True)),
                 ({"LocalEdit": "1", "LocalEcho": "0"}, (True, False))]
        for extra, want in cases:
            with self.subTest(extra):
                s = Session(self, dict(START_SETTINGS, Protocol="raw", **extra))
                self.assertEqual(self.echoedit(s), want)

    def test_automatic_follows_backend_and_settings_change(self):
        s = Session(self)
        self.assertEqual(self.echoedit(s), (False, False))
        s.cmd("ldopt 1 0")
        self.assertEqual(self.echoedit(s), (True, False))
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"LocalEcho": "1", "LocalEdit": "0"}))
        self.assertEqual(s.output(), "reconfig\n")
        self.assertIn("LocalEcho=1", s.output())
        s.cmd("ldopt 1 0")
        self.assertEqual(self.echoedit(s), (False, True))


class ChangeSettings(unittest.TestCase):
    def test_kept_and_changed_settings(self):
        s = Session(self, dict(START_SETTINGS, TermWidth="100", PublicKeyFile="/keys/a"))
        s.d.send(fd.RESIZE, fd.u32(120) + fd.u32(40))
        s.expect_output(self, "size 120x40\n")
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map(
            {"TermWidth": "200", "TermHeight": "10", "PublicKeyFile": "/keys/b",
             "LocalEcho": "0", "UserName": "bob"}))
        self.assertEqual(s.output(), "reconfig\n")
        line = s.output()
        conf = dict(kv.split("=", 1) for kv in line[5:].strip().split(" "))
        self.assertEqual((conf["TermWidth"], conf["TermHeight"], conf["PublicKeyFile"]),
                         ("120", "40", "/keys/a"))
        self.assertEqual((conf["LocalEcho"], conf["UserName"]), ("0", "bob"))
        self.assertEqual(fd.decode_string(s.expect(fd.EVENTLOG, skip=())), "Settings changed")

    def test_jump_host_neutral_values_do_not_reach_the_session(self):
        # Those overrides exist for jump-host sessions loaded later; a change
        # that does not carry the key keeps the session's own value.
        s = Session(self, dict(START_SETTINGS, UserName="alice"))
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"TerminalType": "vt100"}))
        self.assertEqual(s.output(), "reconfig\n")
        self.assertIn(" UserName=alice ", s.output())

    def test_before_open_is_ignored(self):
        s = Session(self, start=False)
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"UserName": "bob"}))
        s.open(START_SETTINGS)
        self.assertNotIn("Settings changed", s.events)
        s.marker(self, skip=(fd.ECHOEDIT,))


class SessionLog(unittest.TestCase):
    def logsettings(self, s, name, **extra):
        path = os.path.join(s.d.tmpdir, name)
        return path, dict(START_SETTINGS, LogType="1", LogFileName=path, **extra)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_printable_log_with_substitutions(self):
        s = Session(self, start=False)
        path, settings = self.logsettings(s, "&h-&p&&.log")
        s.open(settings)
        real = os.path.join(s.d.tmpdir, "host1-22&.log")
        self.assertIn("Writing new session log (ASCII mode) to file: " + real, s.events)
        s.cmd("out plain \\e[1;31mred\\e[0m \\e]0;title\\x07done\\x01\\r\\n")
        s.output()
        s.end()
        data = self.read(real)
        self.assertTrue(data.startswith(b"=~=~=~=~=~=~=~=~=~=~=~= Zarvo log "))
        self.assertTrue(data.endswith(b" =~=~=~=~=~=~=~=~=~=~=~=\r\nplain red done\r\n"), data)
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o600)

    def test_escape_sequence_split_across_outputs(self):
        s = Session(self, start=False)
        path, settings = self.logsettings(s, "split.log", LogHeader="0")
        s.open(settings)
        for piece in ("a\\e", "[1;3", "1mb\\e]0;ti", "tle\\e", "\\\\c"):
            s.cmd("out " + piece)
            s.output()
        s.end()
        self.assertEqual(self.read(path), b"abc")

    def clash(self, choice, expect_text, expect_file):
        s = Session(self, start=False)
        path, settings = self.logsettings(s, "clash.log", LogHeader="0")
        with open(path, "wb") as f:
            f.write(b"old\n")
        s.d.send(fd.OPEN, fd.settings_map(settings))
        # The question comes before the backend starts; the session goes on.
        r = fd.Reader(s.expect(fd.DIALOG))
        s.expect(fd.SPECIALS)
        id_, kind = r.u32(), r.byte()
        self.assertEqual((kind, decode_text_list(r)), (2, [(0, path)]))
        s.cmd("out before")
        s.output()
        s.d.send(fd.DIALOG_REPLY, fd.u32(id_) + choice)
        s.cmd("out after")
        s.output()
        s.end()
        self.assertIn(expect_text + " session log (ASCII mode) to file: " + path, s.events)
        self.assertEqual(self.read(path), expect_file)

    def test_clash_question(self):
        self.clash(b"\x01", "Appending", b"old\nbeforeafter")
        self.clash(b"\x02", "Writing new", b"beforeafter")
        self.clash(b"\x00", "Disabled writing", b"old\n")
        self.clash(b"\x07", "Disabled writing", b"old\n")

    def test_clash_setting_answers_without_asking(self):
        for clash, want in (("0", b"old\nx"), ("1", b"x")):
            with self.subTest(clash=clash):
                s = Session(self, start=False)
                path, settings = self.logsettings(s, "c.log", LogHeader="0",
                                                  LogFileClash=clash)
                with open(path, "wb") as f:
                    f.write(b"old\n")
                s.open(settings)
                s.cmd("out x")
                s.output(skip=NOISE)  # a dialog frame here would fail
                s.end()
                self.assertEqual(self.read(path), want)

    def test_packet_log_carries_event_lines(self):
        s = Session(self, start=False)
        path, settings = self.logsettings(s, "p.log", LogHeader="0")
        settings["LogType"] = "3"
        s.open(settings)
        s.cmd("event a\\r\\nb")
        self.assertEqual(fd.decode_string(s.expect(fd.EVENTLOG, skip=(fd.ECHOEDIT,))), "a b")
        s.end()
        self.assertIn(b"Event Log: a b\r\n", self.read(path))

    def test_settings_change_reopens_only_for_a_new_file(self):
        s = Session(self, start=False)
        path, settings = self.logsettings(s, "one.log", LogHeader="0")
        s.open(settings)
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"LogFlush": "0"}))
        s.settings_changed()
        two = os.path.join(s.d.tmpdir, "two.log")
        s.d.send(fd.CHANGE_SETTINGS, fd.settings_map({"LogFileName": two}))
        s.settings_changed()
        s.cmd("out x")
        s.output()
        s.end()
        opened = [e for e in s.events if "session log" in e]
        self.assertEqual(len(opened), 2, opened)
        self.assertEqual(self.read(two), b"x")


FOREIGN_KEY = "-----BEGIN TEST OPENSSH KEY-----\nComment: %s\n%s"


class KeyConversion(unittest.TestCase):
    def keyfile(self, s, comment="mykey", passphrase=None, extra=""):
        path = os.path.join(s.d.tmpdir, "id_test")
        body = ("Passphrase: %s\n" % passphrase if passphrase else "") + extra
        with open(path, "w") as f:
            f.write(FOREIGN_KEY % (comment, body))
        return path

    def converted_dir(self, s):
        return os.path.join(s.d.zarvodir, "converted-keys")

    def open_with_key(self, env=None, **key):
        s = Session(self, start=False, env=env)
        path = self.keyfile(s, **key)
        s.d.send(fd.OPEN, fd.settings_map(dict(START_SETTINGS, PublicKeyFile=path)))
        return s, path

    def answer(self, s, text, expect_prompt_text='Passphrase for key "mykey": '):
        p = decode_prompt(s.expect(fd.PROMPT))
        self.assertEqual((p["name"], p["to_server"], p["from_server"]),
                         ("SSH key passphrase", False, False))
        self.assertEqual(p["prompts"], [(expect_prompt_text, False)])
        s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"], True, [text]))

    def test_encrypted_key_asks_again_on_wrong_passphrase(self):
        s, _ = self.open_with_key(passphrase="sesame")
        self.answer(s, "wrong")
        self.assertEqual(fd.decode_string(s.expect(fd.NONFATAL)), "Wrong passphrase")
        self.answer(s, "sesame")
        self.assertEqual(fd.decode_string(s.expect(fd.EVENTLOG)),
                         "Converted key file for this session")
        s.specials = s.expect(fd.SPECIALS)
        converted = s.conf()["PublicKeyFile"]
        self.assertEqual(os.path.dirname(converted), self.converted_dir(s))
        self.assertEqual(stat.S_IMODE(os.stat(converted).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.converted_dir(s)).st_mode), 0o700)
        with open(converted) as f:
            self.assertEqual(f.read(), "TEST NATIVE KEY\nComment: mykey\nEncrypted: yes\n")

        # The backend's own question about that key is answered once, here.
        s.cmd('keypass Passphrase for key "mykey": ')
        s.expect_output(self, "keypass: [sesame]\n")
        s.cmd('keypass Passphrase for key "mykey": ')
        self.answer(s, "typed")
        s.expect_output(self, "keypass: [typed]\n")
        s.end()
        self.assertFalse(os.path.exists(converted))

    def test_silent_answer_is_only_for_the_converted_key(self):
        s, _ = self.open_with_key(passphrase="sesame")
        self.answer(s, "sesame")
        s.expect(fd.SPECIALS)
        s.cmd('keypass Passphrase for key "jumphost": ')
        self.answer(s, "other", 'Passphrase for key "jumphost": ')
        s.expect_output(self, "keypass: [other]\n")

    def test_unencrypted_key_converts_without_a_prompt(self):
        s, path = self.open_with_key(comment="")
        self.assertEqual(fd.decode_string(s.expect(fd.EVENTLOG, skip=())),
                         "Converted key file for this session")
        s.expect(fd.SPECIALS)
        converted = s.conf()["PublicKeyFile"]
        self.assertNotEqual(converted, path)
        with open(converted) as f:
            self.assertIn("Encrypted: no", f.read())

    def test_prompt_falls_back_to_file_name_without_comment(self):
        s, path = self.open_with_key(comment="", passphrase="p")
        self.answer(s, "p", 'Passphrase for key "%s": ' % path)

    def test_comment_shown_only_once_decrypted(self):
        # The conversion asks by file name; the backend asks by the comment
        # the converted key holds, and that question is still answered here.
        s, path = self.open_with_key(passphrase="sesame", extra="Hidden: yes\n")
        self.answer(s, "sesame", 'Passphrase for key "%s": ' % path)
        s.expect(fd.SPECIALS)
        s.cmd('keypass Passphrase for key "mykey": ')
        s.expect_output(self, "keypass: [sesame]\n")

    def test_native_key_used_unchanged(self):
        s = Session(self, start=False)
        path = os.path.join(s.d.tmpdir, "native.zvk")
        with open(path, "w") as f:
            f.write("not a foreign key\n")
        s.open(dict(START_SETTINGS, PublicKeyFile=path))
        self.assertEqual(s.conf()["PublicKeyFile"], path)
        self.assertNotIn("Converted key file for this session", s.events)

    def test_failures(self):
        cases = [
            ("cancelled", dict(passphrase="p"), "Key passphrase entry was cancelled"),
            ("broken", dict(extra="Broken\n"), 'Unable to load key file "%s": test key is broken'),
        ]
        for name, key, text in cases:
            with self.subTest(name):
                s, path = self.open_with_key(**key)
                if name == "cancelled":
                    p = decode_prompt(s.expect(fd.PROMPT))
                    s.d.send(fd.PROMPT_REPLY, prompt_reply(p["id"], False))
                text = text.replace("%s", path)
                self.assertEqual(fd.decode_string(s.expect(fd.FATAL)), text)
                self.assertEqual(s.d.expect_exit(), (-1, text))

    def test_converted_key_deleted_on_every_exit_path(self):
        def close(s):
            s.d.send(fd.CLOSE)

        def end_of_input(s):
            s.d.close_input()

        def sigterm(s):
            s.d.signal(signal.SIGTERM)

        for end in (close, end_of_input, sigterm):
            with self.subTest(end.__name__):
                s, _ = self.open_with_key()
                s.expect(fd.SPECIALS)
                converted = s.conf()["PublicKeyFile"]
                self.assertTrue(os.path.exists(converted))
                end(s)
                s.d.expect_exit(skip=NOISE + (fd.OUTPUT,))
                self.assertEqual(s.d.wait(), 0)
                self.assertFalse(os.path.exists(converted))

    def test_folder_open_to_others_is_not_used(self):
        s = Session(self, start=False)
        os.mkdir(self.converted_dir(s))
        os.chmod(self.converted_dir(s), 0o777)
        path = self.keyfile(s)
        s.d.send(fd.OPEN, fd.settings_map(dict(START_SETTINGS, PublicKeyFile=path)))
        self.assertEqual(fd.decode_string(s.expect(fd.FATAL)), "Unable to prepare key file")
        self.assertEqual(s.d.expect_exit(), (-1, "Unable to prepare key file"))
        self.assertEqual(os.listdir(self.converted_dir(s)), [])

    def test_without_zarvodir_a_private_folder_is_used(self):
        d = fd.FrameDriver(HELPER, start=False)
        self.addCleanup(d.close)
        del d.env["ZARVODIR"]
        d.env["TMPDIR"] = d.tmpdir
        d.start()
        s = Session.__new__(Session)
        s.d, s.events = d, []
        d.expect(fd.HELLO)
        s.open(dict(START_SETTINGS, PublicKeyFile=self.keyfile(s)))
        folder = os.path.dirname(s.conf()["PublicKeyFile"])
        self.assertEqual(os.path.dirname(folder), d.tmpdir)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        s.end()
        self.assertFalse(os.path.exists(folder))

    def test_jump_host_key_is_converted_and_removed(self):
        s = Session(self, start=False)
        key = self.keyfile(s, comment="jump")
        sessions = os.path.join(s.d.zarvodir, "sessions")
        os.mkdir(sessions, 0o700)
        with open(os.path.join(sessions, "vendrel-jump-a"), "w") as f:
            f.write("HostName=jump.invalid\nVendrel.PublicKeyFile=%s\n" % key)
        s.open(dict(START_SETTINGS, ProxyMethod="6", ProxyHost="vendrel-jump-a"))
        files = os.listdir(self.converted_dir(s))
        self.assertEqual(len(files), 1)
        with open(os.path.join(self.converted_dir(s), files[0])) as f:
            self.assertIn("Comment: jump", f.read())
        s.end()
        self.assertEqual(os.listdir(self.converted_dir(s)), [])


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    unittest.main()
