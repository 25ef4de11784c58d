"""The Debian package and the installed layout: CPack builds
vendrel_<version>_amd64.deb into a scratch folder; it holds the programs,
the desktop entry (desktop-file-validate), icons, the AppStream file
(appstreamcli validate), translations and /etc/pam.d/vendrel (a conffile),
with its dependencies filled in; unpacked with dpkg-deb -x, its vendrel
--version finds the helpers in the unpacked libexec; `cmake --install`
with the prefix /usr gives the same files. The TXZ release archive holds
the same tree at its top level with manifest.json.

Usage: test_package.py BUILD_DIR VERSION
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None
VERSION = None
DEADLINE = 300

EXPECTED = {
    "etc/pam.d/vendrel",
    "usr/bin/vendrel",
    "usr/libexec/vendrel/vendrel-session",
    "usr/libexec/vendrel/vendrel-keygen",
    "usr/share/applications/vendrel.desktop",
    "usr/share/icons/hicolor/scalable/apps/vendrel.svg",
    "usr/share/metainfo/org.vendrel.Vendrel.metainfo.xml",
    "usr/share/vendrel/translations/vendrel_de.qm",
    "usr/share/vendrel/translations/vendrel_es.qm",
    "usr/share/vendrel/translations/vendrel_ru.qm",
} | {"usr/share/icons/hicolor/%dx%d/apps/vendrel.png" % (s, s) for s in (16, 24, 32, 48, 64, 128, 256, 512)}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=DEADLINE, **kw)


def files_under(root):
    out = set()
    for dirpath, _, files in os.walk(root):
        for f in files:
            out.add(os.path.relpath(os.path.join(dirpath, f), root))
    return out


def clean_env():
    return {k: v for k, v in os.environ.items()
            if k not in ("VENDREL_HELPER_DIR", "DISPLAY", "WAYLAND_DISPLAY")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vendrel-package-")
        r = run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                "-B", cls.dir, "-D", "CPACK_OUTPUT_FILE_PREFIX=" + cls.dir)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        cls.deb = os.path.join(cls.dir, "vendrel_%s_amd64.deb" % VERSION)
        cls.root = os.path.join(cls.dir, "root")
        r = run("dpkg-deb", "-x", cls.deb, cls.root)
        if r.returncode != 0:
            raise AssertionError("dpkg-deb -x failed: " + r.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_holds_the_layout(self):
        self.assertEqual(files_under(self.root), EXPECTED)
        for prog in ("usr/bin/vendrel", "usr/libexec/vendrel/vendrel-session",
                     "usr/libexec/vendrel/vendrel-keygen"):
            self.assertTrue(os.access(os.path.join(self.root, prog), os.X_OK), prog)

    def test_control_fields(self):
        fields = run("dpkg-deb", "-f", self.deb, "Package", "Version", "Architecture",
                     "Depends").stdout
        self.assertIn("Package: vendrel", fields)
        self.assertIn("Version: %s" % VERSION, fields)
        self.assertIn("Architecture: amd64", fields)
        depends = [d.strip().split()[0] for d in
                   fields.split("Depends:", 1)[1].strip().split(",")]
        for lib in ("libc6", "libstdc++6", "libqt6core6", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertIn(lib, depends)
        with tempfile.TemporaryDirectory() as control:
            run("dpkg-deb", "-e", self.deb, control)
            with open(os.path.join(control, "conffiles")) as f:
                self.assertEqual(f.read().split(), ["/etc/pam.d/vendrel"])

    def test_desktop_entry_metainfo_and_pam_file(self):
        desktop = os.path.join(self.root, "usr/share/applications/vendrel.desktop")
        r = run("desktop-file-validate", desktop)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(desktop) as f:
            text = f.read()
        self.assertIn("\nName=Vendrel\n", text)
        self.assertIn("\nExec=vendrel\n", text)
        self.assertIn("\nIcon=vendrel\n", text)
        r = run("appstreamcli", "validate", "--no-net",
                os.path.join(self.root, "usr/share/metainfo/org.vendrel.Vendrel.metainfo.xml"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.root, "etc/pam.d/vendrel")) as f:
            lines = [l for l in f.read().splitlines() if l and not l.startswith("#")]
        self.assertEqual(lines, ["@include common-auth", "@include common-account"])
        r = run("file", "--brief", "--mime-type",
                os.path.join(self.root, "usr/share/icons/hicolor/48x48/apps/vendrel.png"))
        self.assertEqual(r.stdout.strip(), "image/png")

    def test_unpacked_vendrel_finds_its_helpers(self):
        r = run(os.path.join(self.root, "usr/bin/vendrel"), "--version", env=clean_env())
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        libexec = os.path.join(os.path.realpath(self.root), "usr/libexec/vendrel")
        self.assertEqual(r.stdout.splitlines(), [
            "vendrel %s" % VERSION,
            "vendrel-session: %s/vendrel-session" % libexec,
            "vendrel-keygen: %s/vendrel-keygen" % libexec,
        ])
        # The unpacked helper runs: it greets with its hello frame (type 128).
        r = subprocess.run([os.path.join(libexec, "vendrel-session")], input=b"",
                           capture_output=True, timeout=DEADLINE,
                           env=dict(clean_env(), ZARVODIR=os.path.join(self.dir, "zarvo")))
        self.assertEqual(r.stdout[:1], b"\x80")

    def test_cmake_install_gives_the_same_files(self):
        dest = os.path.join(self.dir, "install")
        r = run("cmake", "--install", BUILD, "--prefix", "/usr", env=dict(os.environ, DESTDIR=dest))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(files_under(dest), EXPECTED)
        # Installed elsewhere, no PAM file is written outside the prefix, and
        # the tree carries manifest.json (it can update itself).
        tree = os.path.join(self.dir, "tree")
        r = run("cmake", "--install", BUILD, "--prefix", tree)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Not installing /etc/pam.d/vendrel", r.stdout)
        self.assertEqual(files_under(tree),
                         {f[len("usr/"):] for f in EXPECTED if f.startswith("usr/")} | {"manifest.json"})
        r = run(os.path.join(tree, "bin/vendrel"), "--version", env=clean_env())
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("vendrel-keygen: %s/libexec/vendrel/vendrel-keygen" % tree, r.stdout)


class UpdateArchive(unittest.TestCase):
    """`cpack -G TXZ`: the self-updating tree, at the archive's top level,
    with manifest.json and without the PAM file (that is /usr's)."""

    def test_tree_with_manifest(self):
        import json
        d = tempfile.mkdtemp(prefix="vendrel-txz-")
        try:
            r = run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "TXZ",
                    "-B", d, "-D", "CPACK_OUTPUT_FILE_PREFIX=" + d)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            archive = os.path.join(d, "Vendrel-latest-linux-x86_64.tar.xz")
            tree = os.path.join(d, "tree")
            os.mkdir(tree)
            r = run("tar", "-xJf", archive, "--no-same-owner", "-C", tree)
            self.assertEqual(r.returncode, 0, r.stderr)
            want = {name[len("usr/"):] for name in EXPECTED if name.startswith("usr/")}
            self.assertEqual(files_under(tree), want | {"manifest.json"})
            with open(os.path.join(tree, "manifest.json")) as f:
                self.assertEqual(json.load(f), {"appId": "vendrel", "version": VERSION})
            r = run(os.path.join(tree, "bin", "vendrel"), "--version", env=clean_env())
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(os.path.join(tree, "libexec", "vendrel", "vendrel-session"), r.stdout)
        finally:
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    VERSION = sys.argv.pop(1)
    unittest.main()
