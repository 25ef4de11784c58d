"""The secrets scan over the integration tests' state.

    secrets_scan.py setup ROOT   empty ROOT and make a new salt before a run
    secrets_scan.py scan ROOT    search every file below ROOT for every secret
    secrets_scan.py selftest     plant secrets in a scratch root; the scan must find each

Every integration test keeps what the helpers left below ROOT/<test>: their
ZARVODIR, HOME and TMPDIR, the frames they wrote, their standard error and
the session logs the tests asked for. The scan looks there for each value of
test_secrets (of this run's salt, ROOT.salt) in plain bytes, UTF-16, hex
and base64 at every alignment, also inside the hex dumps of packet logs
(whose lines split a value), and in file names. A hit is reported as file,
offset, secret name and form (never the value) and fails the scan.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_secrets  # noqa: E402

# A packet-log dump line: two spaces, the offset, two spaces, sixteen
# columns of a byte in hex ("XX" where blanked, spaces past the end).
DUMP_LINE = re.compile(rb"^  ([0-9a-f]{8})  ((?:(?:[0-9a-f]{2}|XX|  ) ){16})", re.M)


def salt_path(root):
    return os.path.abspath(root).rstrip("/") + ".salt"


def undump(data):
    """The bytes of each run of packet-log dump lines, as (file offset of
    the run's first line, bytes); blanked bytes become NUL."""
    runs = []
    current, start, expect = None, 0, None
    for m in DUMP_LINE.finditer(data):
        offset = int(m.group(1), 16)
        cols = m.group(2)
        chunk = bytearray()
        for i in range(16):
            pair = cols[3 * i:3 * i + 2]
            if pair == b"  ":
                break
            chunk.append(0 if pair == b"XX" else int(pair, 16))
        if current is None or offset != expect:
            if current:
                runs.append((start, bytes(current)))
            current, start = bytearray(), m.start()
        current += chunk
        expect = offset + 16
    if current:
        runs.append((start, bytes(current)))
    return runs


def find_all(data, needle):
    pos = data.find(needle)
    while pos >= 0:
        yield pos
        pos = data.find(needle, pos + 1)


def scan_bytes(data, table):
    """(offset, name, form) for every hit in `data`; hits inside a packet
    dump are given at the dump's first line."""
    hits = []
    for name, forms in table:
        for form, needle in forms:
            hits += [(pos, name, form) for pos in find_all(data, needle)]
    if b"  00000000  " in data:
        for start, blob in undump(data):
            for name, forms in table:
                for form, needle in forms:
                    if needle in blob:
                        hits.append((start, name, form + " in a packet dump"))
    return hits


def scan(root, salt_bytes):
    """Every hit below `root` as (path, offset, name, form), and the count
    of files and bytes searched."""
    table = [(name, test_secrets.needles(value))
             for name, value in sorted(test_secrets.all_secrets(salt_bytes).items())]
    hits, files, size = [], 0, 0
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for entry in sorted(dirs + names):
            rel = os.path.relpath(os.path.join(folder, entry), root).encode()
            found = scan_bytes(rel, table)
            if found:
                shown = rel
                for _, forms in table:
                    for _, needle in forms:
                        shown = shown.replace(needle, b"<secret>")
                hits += [(shown.decode(errors="replace"), -1, n, f + " in the file name")
                         for _, n, f in found]
        for entry in sorted(names):
            path = os.path.join(folder, entry)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as e:
                print("cannot read %s: %s" % (path, e))
                continue
            files += 1
            size += len(data)
            hits += [(path, off, n, form) for off, n, form in scan_bytes(data, table)]
    return hits, files, size


def cmd_setup(root):
    shutil.rmtree(root, ignore_errors=True)
    try:
        os.unlink(salt_path(root))
    except FileNotFoundError:
        pass
    os.makedirs(root, exist_ok=True)
    test_secrets.read_or_make_salt(salt_path(root))
    print("state root %s emptied, a new salt made" % root)
    return 0


def cmd_scan(root):
    if not os.path.isdir(root):
        print("no state root %s: nothing ran" % root)
        return 0
    try:
        with open(salt_path(root), "rb") as f:
            salt_bytes = f.read()
    except FileNotFoundError:
        print("no salt at %s: no test used a secret" % salt_path(root))
        return 0
    hits, files, size = scan(root, salt_bytes)
    tests = sorted(e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e)))
    print("scanned %d files, %d bytes, below %s (%d tests) for %d secrets"
          % (files, size, root, len(tests), len(test_secrets.NAMES)))
    for path, off, name, form in hits:
        print("LEAK %s:%s secret %s (%s)" % (path, off if off >= 0 else "-", name, form))
    if hits:
        print("%d secret(s) in the clear" % len(hits))
        return 1
    print("no secret in the clear")
    return 0


def fake_dump(data):
    """A packet-log dump of `data` in the helper's layout."""
    lines = []
    for off in range(0, len(data), 16):
        row = data[off:off + 16]
        hexes = "".join("%02x " % b for b in row) + "   " * (16 - len(row))
        text = "".join(chr(b) if 0x20 <= b <= 0x7E else "." for b in row)
        lines.append("  %08x  %s %s\r\n" % (off, hexes, text))
    return "".join(lines).encode()


def cmd_selftest():
    """Plants each form in its own file of a scratch root and runs the scan
    command on it: it must fail and name each file at its offset, then pass
    once the planted files are gone."""
    import base64
    scratch = tempfile.mkdtemp(prefix="vendrel-scan-selftest-")
    try:
        root = os.path.join(scratch, "state")
        cmd_setup(root)
        salt_bytes = os.urandom(32)
        with open(salt_path(root), "wb") as f:
            f.write(salt_bytes)
        secret = test_secrets.derive(salt_bytes, "sshd-user").encode()
        other = test_secrets.derive(salt_bytes, "convert-key")
        planted = {
            "plain.log": (b"x" * 37, secret),
            "wide.txt": (b"\xff\xfe", secret.decode().encode("utf-16-le")),
            "hex.txt": (b"key=", secret.hex().encode()),
            # A Basic header: the secret sits at an offset not a multiple of 3.
            "header.txt": (b"Proxy-Authorization: Basic ",
                           base64.b64encode(b"bob:" + secret)),
            "packets.log": (b"Outgoing packet #0x3, type 50\r\n",
                            fake_dump(b"\0\0\0\x05alice\0\0\0\x08password\0\0\0\0\x14" + secret)),
        }
        test_dir = os.path.join(root, "some_test", "001-case")
        os.makedirs(test_dir)
        for name, (lead, body) in planted.items():
            with open(os.path.join(test_dir, name), "wb") as f:
                f.write(lead + body + b"\ntrailer\n")
        with open(os.path.join(test_dir, "clean.txt"), "wb") as f:
            f.write(b"nothing here but " + secret[:-1] + b"\n" + fake_dump(secret[:8]))
        os.mkdir(os.path.join(test_dir, "named-" + other))
        # The frame driver's transcript past its bulk limit: an event-log
        # frame is still kept, session output no more.
        import framedriver
        transcript_path = os.path.join(test_dir, "frames.out")
        t = framedriver.Transcript(transcript_path)
        filler = b"\0" + b"\x81" * 65536
        for _ in range(framedriver.TRANSCRIPT_BULK_LIMIT // len(filler) + 3):
            t.add(framedriver.OUTPUT, filler)
        t.add(framedriver.EVENTLOG, framedriver.string(b"Sent " + secret))
        t.add(framedriver.OUTPUT, b"\0" + other.encode())
        t.close()

        run = lambda: subprocess.run([sys.executable, __file__, "scan", root],
                                     capture_output=True, text=True, timeout=300)
        r = run()
        sys.stdout.write(r.stdout)
        failures = []
        if r.returncode != 1:
            failures.append("the scan passed with planted secrets (exit %d)" % r.returncode)
        if "LEAK %s:" % transcript_path not in r.stdout:
            failures.append("an event-log frame past the bulk limit was not kept")
        if os.path.getsize(transcript_path) > framedriver.TRANSCRIPT_BULK_LIMIT + 4096:
            failures.append("the transcript kept bulk output past its limit")
        for name, (lead, body) in planted.items():
            path = os.path.join(test_dir, name)
            # At the planted offset (a dump at its first line); base64 inside
            # a longer value where its first whole group starts.
            want = ("LEAK %s:" % path if name == "header.txt"
                    else "LEAK %s:%d secret sshd-user" % (path, len(lead)))
            if want not in r.stdout:
                failures.append("not reported: %s" % want)
        if "clean.txt" in r.stdout:
            failures.append("a near miss was reported")
        if "named-" not in r.stdout or "secret convert-key" not in r.stdout:
            failures.append("a secret in a file name was not reported")
        if secret.decode() in r.stdout or other in r.stdout:
            failures.append("the report shows the secret itself")

        for name in list(planted) + ["frames.out"]:
            os.unlink(os.path.join(test_dir, name))
        os.rmdir(os.path.join(test_dir, "named-" + other))
        r = run()
        if r.returncode != 0:
            failures.append("the scan failed on a clean root: %s" % r.stdout)
        for f in failures:
            print("FAIL", f)
        print("self-test %s" % ("failed" if failures else "passed"))
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    if len(argv) == 3 and argv[1] == "setup":
        return cmd_setup(argv[2])
    if len(argv) == 3 and argv[1] == "scan":
        return cmd_scan(argv[2])
    if len(argv) == 2 and argv[1] == "selftest":
        return cmd_selftest()
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
