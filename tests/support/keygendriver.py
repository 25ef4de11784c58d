"""A client for vendrel-keygen, built on the frame codec of framedriver.

One process per job: the request goes in, every frame the helper writes
comes back with its exit status and standard error, within a deadline.
Under CTest the job's folder (its ZARVODIR and working directory, what it
wrote on standard output and standard error) is kept below the test's state
folder for the secrets scan, as the frame driver does.
"""

import os
import shutil
import struct
import subprocess

from framedriver import Reader, byte, frame, helper_folder, split_frames, string, u32

KEYJOB, HELLO, RESULT, PROGRESS = 13, 128, 145, 146
FIELDS = ("native", "openssh", "public", "rfc4716", "fingerprint", "description")


def generate_request(alg, bits, comment="", passphrase="", version=3):
    return byte(0) + string(alg) + u32(bits) + string(comment) + string(passphrase) + byte(version)


def convert_request(keyfile, passphrase="", version=3):
    return byte(1) + string(keyfile) + string(passphrase) + byte(version)


class Run:
    def __init__(self, status, frames, stderr, tail):
        self.status, self.frames, self.stderr, self.tail = status, frames, stderr, tail

    @property
    def types(self):
        return [t for t, _ in self.frames]

    def progress(self):
        return [struct.unpack(">I", p)[0] for t, p in self.frames if t == PROGRESS]

    def result(self):
        """(ok, dict of fields) or (ok, error text), from the one result frame."""
        results = [p for t, p in self.frames if t == RESULT]
        assert len(results) == 1, "expected one result frame, got %d" % len(results)
        r = Reader(results[0])
        ok = r.byte()
        if not ok:
            out = r.str()
        else:
            out = {name: r.bytes() for name in FIELDS}
        assert r.done(), "trailing bytes in the result frame"
        return ok, out


def run(exe, data, timeout=300, zarvodir=None, env_extra=None):
    """Starts the helper, writes data, closes its input, collects everything."""
    tmp, kept = helper_folder("vendrel-keygen-test-")
    try:
        env = dict(os.environ)
        env["ZARVODIR"] = zarvodir or os.path.join(tmp, "zarvo")
        env.update(env_extra or {})
        p = subprocess.run([exe], input=data, capture_output=True, env=env, cwd=tmp,
                           timeout=timeout)
        if kept:
            for name, out in (("frames.out", p.stdout), ("stderr.txt", p.stderr)):
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(out)
        frames, tail = split_frames(p.stdout)
        return Run(p.returncode, frames, p.stderr.decode("utf-8", "replace"), tail)
    finally:
        if not kept:
            shutil.rmtree(tmp, ignore_errors=True)


def job(exe, payload, **kw):
    return run(exe, frame(KEYJOB, payload), **kw)
