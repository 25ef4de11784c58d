"""The vendrel executable started as a user starts it: without a desktop
session it says so in one line and fails cleanly; --version names the
helpers it found in the build tree."""

import os
import subprocess
import sys
import unittest

VENDREL = None
DEADLINE = 60


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VENDREL_HELPER_DIR")}
    env.update(extra)
    return env


class VendrelCli(unittest.TestCase):
    def test_without_a_display_it_prints_one_line_and_fails(self):
        r = subprocess.run([VENDREL], env=clean_env(), capture_output=True, text=True,
                           timeout=DEADLINE)
        self.assertEqual(r.returncode, 2, r.stderr)  # an exit, not a signal
        self.assertEqual(r.stdout, "")
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertIn("needs a desktop session", lines[0])
        self.assertIn("xvfb-run -a vendrel", lines[0])

    def test_the_message_follows_the_system_language(self):
        cases = {"de_DE.UTF-8": "braucht eine Desktop-Sitzung",
                 "es_ES.UTF-8": "necesita una sesión de escritorio",
                 "ru_RU.UTF-8": "нужен сеанс рабочего стола",
                 "C": "needs a desktop session"}
        for lang, text in cases.items():
            with self.subTest(lang=lang):
                env = clean_env(LANG=lang, LC_ALL=lang, LANGUAGE="")
                r = subprocess.run([VENDREL], env=env, capture_output=True, timeout=DEADLINE)
                self.assertEqual(r.returncode, 2)
                self.assertIn(text, r.stderr.decode("utf-8", errors="replace"))

    def test_version_names_the_helpers_beside_it(self):
        r = subprocess.run([VENDREL, "--version"], env=clean_env(), capture_output=True,
                           text=True, timeout=DEADLINE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        bindir = os.path.dirname(os.path.realpath(VENDREL))
        self.assertEqual(r.stdout.splitlines(), [
            "vendrel 0.1.0",
            "vendrel-session: %s/vendrel-session" % bindir,
            "vendrel-keygen: %s/vendrel-keygen" % bindir,
        ])

    def test_version_fails_when_a_helper_is_missing(self):
        empty = os.path.join(os.environ.get("VN_TEST_STATE", "/tmp"), "no-helpers")
        os.makedirs(empty, exist_ok=True)
        r = subprocess.run([VENDREL, "--version"], env=clean_env(VENDREL_HELPER_DIR=empty),
                           capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(r.returncode, 1)
        self.assertIn("vendrel-session: %s/vendrel-session (missing)" % empty, r.stdout)


if __name__ == "__main__":
    VENDREL = sys.argv.pop(1)
    unittest.main()
