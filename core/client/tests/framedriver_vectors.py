"""Frames to the helpers as the engine's frame driver builds them, one per
line as "name hex", for the application's encoder test to compare with."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))

import framedriver as fd  # noqa: E402
import keygendriver as kd  # noqa: E402


def cases():
    yield "open", fd.frame(fd.OPEN, fd.settings_map({"PortNumber": "22", "HostName": "h\u00e9"}))
    yield "open_empty", fd.frame(fd.OPEN, fd.settings_map({}))
    # Code-point order: U+10000 (a surrogate pair in UTF-16) after U+FF5E.
    yield "change_settings", fd.frame(fd.CHANGE_SETTINGS,
                                      fd.settings_map({"\U00010000": "a", "\uff5e": "b", "A": ""}))
    yield "open_sftp", fd.frame(fd.OPEN_SFTP, fd.settings_map({"UserName": "u", "HostName": "x"}))
    yield "input", fd.frame(fd.INPUT, b"ls\r\x00\xff")
    yield "resize", fd.frame(fd.RESIZE, fd.u32(80) + fd.u32(24))
    yield "resize_max", fd.frame(fd.RESIZE, fd.u32(0) + fd.u32(0xFFFFFFFF))
    yield "prompt_cancel", fd.frame(fd.PROMPT_REPLY, fd.u32(7) + fd.boolean(False))
    yield "prompt_one", fd.frame(fd.PROMPT_REPLY, fd.u32(7) + fd.boolean(True) + fd.string("x"))
    yield "prompt_empty", fd.frame(fd.PROMPT_REPLY, fd.u32(9) + fd.boolean(True))
    yield "prompt_two", fd.frame(fd.PROMPT_REPLY, fd.u32(0xFFFFFFFE) + fd.boolean(True)
                                 + fd.string("p\u00e4ss") + fd.string(""))
    for name, value in (("abort", 0), ("once", 1), ("accept", 2)):
        yield "hostkey_" + name, fd.frame(fd.HOSTKEY_REPLY, fd.u32(3) + fd.byte(value))
    yield "dialog_yes", fd.frame(fd.DIALOG_REPLY, fd.u32(4) + fd.boolean(True))
    yield "dialog_no", fd.frame(fd.DIALOG_REPLY, fd.u32(4) + fd.boolean(False))
    for name, value in (("cancel", 0), ("append", 1), ("overwrite", 2)):
        yield "logfile_" + name, fd.frame(fd.DIALOG_REPLY, fd.u32(5) + fd.byte(value))
    yield "special", fd.frame(fd.SPECIAL, fd.u32(12) + fd.u32(-1))
    yield "special_marker", fd.frame(fd.SPECIAL, fd.u32(0xFFFFFFFD) + fd.u32(0))
    yield "close", fd.frame(fd.CLOSE)
    ops = ("ls", "stat", "mkdir", "rmdir", "remove", "rename", "get", "put", "create")
    for code, op in enumerate(ops, 1):
        two = op in ("rename", "get", "put")
        payload = fd.u32(100 + code) + fd.byte(code) + fd.string("/src/\u00fc")
        if two:
            payload += fd.string("dst")
        yield "sftp_" + op, fd.frame(fd.SFTP_OP, payload)
    yield "sftp_cancel", fd.frame(fd.SFTP_CANCEL, fd.u32(77))
    yield "keygen_generate", kd.frame(kd.KEYJOB, kd.generate_request("rsa", 2048, "me@host", "pw", 2))
    yield "keygen_generate_plain", kd.frame(kd.KEYJOB, kd.generate_request("ed25519", 0))
    yield "keygen_convert", kd.frame(kd.KEYJOB, kd.convert_request(b"KEY\x00\xff", "pw", 3))


for name, data in cases():
    print(name, data.hex())
