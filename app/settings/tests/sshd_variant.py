"""sshd_variant.py EXTRA_CONFIG AUTHORIZED_KEYS_FILE: OpenSSH's sshd on
loopback (tests/support/sshd_peer.py, log level DEBUG3) with EXTRA_CONFIG
appended to its configuration (a literal "\\n" separates lines) and the
public lines of AUTHORIZED_KEYS_FILE authorised, for the settings sheets'
session test, which needs servers with their own algorithm lists and
sshd's debug log as its witness.

Prints one JSON line {"port": N} once sshd listens (or {"skip": why}),
then answers each line "log" on stdin with {"log": TEXT}; ends, stopping
sshd, when stdin closes.
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tests", "support"))
import sshd_peer  # noqa: E402


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main(argv):
    extra = argv[0].replace("\\n", "\n")
    if extra and not extra.endswith("\n"):
        extra += "\n"
    try:
        sshd = sshd_peer.Sshd(extra="PermitRootLogin prohibit-password\nPrintMotd no\nPrintLastLog no\n" + extra)
    except unittest.SkipTest as e:
        say({"skip": str(e)})
        return 0
    try:
        with open(argv[1]) as f:
            for line in f:
                if line.strip():
                    sshd.authorize(line)
        say({"port": sshd.port})
        for line in sys.stdin:
            if line.strip() == "log":
                say({"log": sshd.log_text()})
    finally:
        sshd.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
