"""Every password, passphrase and prompt answer the integration tests give
the helpers, from one table, and the forms the secrets scan looks for.

A value is derived from the run's salt and its name, so it differs from run
to run (the test user's system password too) while every process of one
run, and the scan after it, computes the same value. Under CTest the salt
lives beside the state root named by VN_TEST_STATE (outside the scanned
folder); elsewhere each process makes its own.

    import test_secrets
    pw = test_secrets.get("sshd-user")
"""

import base64
import sys
import hashlib
import hmac
import os

# name: length. Lengths other than the default are what a test needs (the
# SSH-1 camouflage buckets); none is short enough to turn up by chance.
NAMES = {
    # A throwaway system user (sshd password, PAM keyboard-interactive,
    # dante's SOCKS 5 check, the jump host), and wrong answers to it.
    "sshd-user": 20,
    "sshd-user-wrong": 20,
    "jump-wrong": 20,
    "jump-unused": 20,
    # The rlogind test user.
    "rlogin-user": 20,
    "rlogin-wrong": 20,
    # Proxy users: the real proxies and the Python stubs, the Telnet proxy.
    "proxy": 20,
    "proxy-wrong": 20,
    "telnet-proxy": 20,
    # SSH-1 passwords (the camouflage buckets: under 16, 16 to 23), TIS
    # and CryptoCard answers.
    "ssh1": 20,
    "ssh1-wrong": 20,
    "ssh1-short": 14,
    "ssh1-bucket": 20,
    "ssh1-padded": 18,
    "ssh1-unpadded": 18,
    "ssh1-tis": 20,
    # python3-asyncssh's password change.
    "change-old": 20,
    "change-new": 20,
    "change-typo": 20,
    # Key passphrases: keys converted at session start, vendrel-keygen's
    # jobs. (The test backend's key tests keep their plain words: that
    # backend prints the passphrases it is handed, to prove they arrived.)
    "convert-key": 20,
    "convert-key-wrong": 20,
    "userauth-key": 20,
    "userauth-key-wrong": 20,
    "keygen": 20,
    "keygen-oracle": 20,
    "keygen-trip": 20,
    "keygen-forms": 20,
    "keygen-wrong": 20,
    # The key manager's model: passphrased key files it describes, jobs of
    # its key helper client.
    "key-library": 20,
    "key-library-wrong": 20,
    # The key sheets: generated, imported and exported keys' passphrases.
    "key-sheets": 20,
    "key-sheets-wrong": 20,
    # The terminal sheets' end-to-end tests: an encrypted login key, and
    # saved secrets that must never reach the wrong prompt.
    "sheet-key": 20,
    "sheet-proxy": 20,
    "sheet-passphrase": 20,
    # The application's test services: the private keyring's unlock
    # password, the PAM test user (pam_matrix), the WebDAV user.
    "keyring": 20,
    "pam-user": 20,
    "pam-wrong": 20,
    "webdav-user": 20,
    "webdav-wrong": 20,
    # The end-to-end journey's generated login key.
    "journey-key": 20,
}

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def state_dir():
    """This test's folder below the state root, or None outside CTest."""
    return os.environ.get("VN_TEST_STATE") or None


def salt_file():
    state = state_dir()
    return os.path.dirname(os.path.abspath(state)) + ".salt" if state else None


def read_or_make_salt(path):
    """The salt in `path`, made there first if absent. The file appears
    whole (written aside, then linked into place), so processes starting
    together all read the same salt."""
    if not os.path.exists(path):
        aside = "%s.%d" % (path, os.getpid())
        with open(aside, "wb") as f:
            f.write(os.urandom(32))
        try:
            os.link(aside, path)
        except FileExistsError:
            pass
        finally:
            os.unlink(aside)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 32:
        raise RuntimeError("bad salt file %s" % path)
    return data


_salt = None


def salt():
    global _salt
    if _salt is None:
        path = salt_file()
        _salt = read_or_make_salt(path) if path else os.urandom(32)
    return _salt


def derive(salt_bytes, name):
    if name not in NAMES:
        raise KeyError("%r is not in the table of test secrets" % name)
    length = NAMES[name]
    stream = b""
    counter = 0
    while len(stream) < length:
        stream += hmac.new(salt_bytes, b"%s/%d" % (name.encode(), counter), hashlib.sha256).digest()
        counter += 1
    return "".join(ALPHABET[b % len(ALPHABET)] for b in stream[:length])


def get(name):
    """The value of the secret `name` for this run."""
    return derive(salt(), name)


def all_secrets(salt_bytes=None):
    s = salt() if salt_bytes is None else salt_bytes
    return {name: derive(s, name) for name in NAMES}


def _base64_cores(data):
    """The base64 characters that encode `data` whatever precedes or
    follows it in a longer stream, for each of the three alignments."""
    out = []
    for lead in range(3):
        enc = base64.b64encode(bytes(lead) + data)
        start = 4 if lead else 0
        end = len(enc) - (4 if (lead + len(data)) % 3 else 0)
        if end - start >= 12:
            out.append(enc[start:end])
    return out


def needles(value):
    """(form, bytes) pairs a leak of `value` could take."""
    b = value.encode()
    out = [("plain", b), ("UTF-16LE", value.encode("utf-16-le")),
           ("UTF-16BE", value.encode("utf-16-be")),
           ("hex", b.hex().encode()), ("HEX", b.hex().upper().encode()),
           ("base64", base64.b64encode(b))]
    for i, core in enumerate(_base64_cores(b)):
        out.append(("base64@%d" % i, core))
        url = core.translate(bytes.maketrans(b"+/", b"-_"))
        if url != core:
            out.append(("base64url@%d" % i, url))
    # Drop exact repeats (a value whose encodings coincide).
    seen, unique = set(), []
    for form, n in out:
        if n not in seen:
            seen.add(n)
            unique.append((form, n))
    return unique


if __name__ == "__main__":
    # `test_secrets.py get NAME` prints the value (no newline), for the
    # shell fixtures that hand it to a program's standard input.
    if len(sys.argv) == 3 and sys.argv[1] == "get":
        sys.stdout.write(get(sys.argv[2]))
    else:
        sys.exit("usage: test_secrets.py get NAME")
