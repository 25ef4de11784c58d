"""The architecture's hard lines:

- core/ is QtCore only: no file under core/ includes a QtGui or QtWidgets
  header (<QWidget>, <QtWidgets/...>, <QColor>, any Q*Widget), and no core
  library links QtGui, QtWidgets or a target of app/;
- the helpers (vendrel-session, vendrel-keygen and every library they link)
  use nothing of Qt or GLib: not in their link closure, not in their ELF
  dependencies, not in the includes of helper/, keygen/ and protocol/.

`check` looks at the real tree (link closures written by CMake into
build/<preset>/layering/); `selftest` plants each kind of fault in a scratch
tree and makes sure the check reports it.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
HELPER_FORBIDDEN_LINK = re.compile(r"qt|glib|gio-|gobject|libsecret|secret-1|gtk", re.I)
HELPER_FORBIDDEN_HEADER = re.compile(r"^(Q[A-Za-z]|Qt[A-Za-z]*/|glib|gio/|gobject/|libsecret/|gtk/)")
HELPER_FORBIDDEN_NEEDED = re.compile(r"^lib(Qt|glib|gio|gobject|secret|gtk)", re.I)
CORE_FORBIDDEN_LINK = re.compile(r"^(Qt6?::(Gui|Widgets|OpenGL|OpenGLWidgets|Svg|SvgWidgets|"
                                 r"PrintSupport)|vendrel_app_|.*Qt6?(Gui|Widgets)\b)")


def gui_headers(qt_root):
    """Header names that belong to QtGui or QtWidgets."""
    names = set()
    for module in ("QtGui", "QtWidgets", "QtOpenGL", "QtOpenGLWidgets", "QtSvg", "QtSvgWidgets",
                   "QtPrintSupport"):
        d = os.path.join(qt_root, module) if qt_root else ""
        if os.path.isdir(d):
            names.update(n for n in os.listdir(d) if not n.endswith(".h") or n.startswith("q"))
    return names


def sources(root):
    for dirpath, _, files in os.walk(root):
        for f in files:
            if f.endswith(SOURCE_EXT):
                yield os.path.join(dirpath, f)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def check_core_includes(source_root, gui):
    faults = []
    core = os.path.join(source_root, "core")
    if not os.path.isdir(core):
        return faults
    for path in sources(core):
        for inc in includes(path):
            base = inc.split("/")[-1]
            if (inc.startswith(("QtGui", "QtWidgets", "QtOpenGL", "QtSvg", "QtPrintSupport"))
                    or re.fullmatch(r"Q\w*Widget", base) or base in gui):
                faults.append("%s includes <%s> (core/ is QtCore only)"
                              % (os.path.relpath(path, source_root), inc))
    return faults


def check_helper_includes(source_root):
    faults = []
    for sub in ("helper", "keygen", "protocol"):
        d = os.path.join(source_root, sub)
        if not os.path.isdir(d):
            continue
        for path in sources(d):
            for inc in includes(path):
                if HELPER_FORBIDDEN_HEADER.match(inc):
                    faults.append("%s includes <%s> (the helpers use no Qt or GLib)"
                                  % (os.path.relpath(path, source_root), inc))
    return faults


def read_closures(path):
    out = {}
    if not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            if ":" in line:
                target, _, links = line.partition(":")
                out[target.strip()] = [l for l in links.strip().split(";") if l]
    return out


def check_closures(layering):
    faults = []
    for target, links in read_closures(os.path.join(layering, "core.txt")).items():
        for l in links:
            if CORE_FORBIDDEN_LINK.match(l):
                faults.append("%s links %s (core/ is QtCore only)" % (target, l))
    helpers = read_closures(os.path.join(layering, "helpers.txt"))
    for target, links in helpers.items():
        for l in links:
            if HELPER_FORBIDDEN_LINK.search(l):
                faults.append("%s links %s (the helpers use no Qt or GLib)" % (target, l))
    return faults, helpers


def needed(binary):
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def check_binaries(bindir, names):
    faults = []
    for name in names:
        path = os.path.join(bindir, name)
        if not os.path.exists(path):
            faults.append("%s was not built" % path)
            continue
        for lib in needed(path):
            if HELPER_FORBIDDEN_NEEDED.match(lib):
                faults.append("%s needs %s (the helpers use no Qt or GLib)" % (name, lib))
    return faults


def check(args):
    gui = gui_headers(args.qt_headers)
    faults = check_core_includes(args.source, gui) + check_helper_includes(args.source)
    closure_faults, helpers = check_closures(args.layering)
    faults += closure_faults
    expected = {"vendrel-session", "vendrel-keygen"}
    if set(helpers) != expected:
        faults.append("link closures missing for %s" % sorted(expected - set(helpers)))
    faults += check_binaries(args.bin, sorted(expected))
    for f in faults:
        print("FAULT:", f)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


def selftest(args):
    gui = gui_headers(args.qt_headers)
    if args.qt_headers and "QColor" not in gui:
        print("FAULT: no QtGui header list under", args.qt_headers)
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        write("core/ok/fine.cpp", '#include <QObject>\n#include "core/base/x.h"\n#include <QtCore/QString>\n')
        planted_core = {
            "core/a/w.h": "#include <QWidget>\n",
            "core/a/x.cpp": "  #  include <QtWidgets/QLabel>\n",
            "core/a/y.cpp": "#include <QColor>\n",
            "core/a/z.cpp": "#include <QtGui>\n",
            "core/a/v.cpp": "#include <QTreeWidget>\n",
        }
        for rel, text in planted_core.items():
            write(rel, text)
        found = check_core_includes(root, gui)
        for rel in planted_core:
            if not any(f.startswith(rel + " ") for f in found):
                failures.append("core include in %s not reported" % rel)
        if any("fine.cpp" in f for f in found):
            failures.append("a QtCore include was reported")

        write("helper/ok/fine.cpp", "#include <vector>\n#include \"helper/runtime/x.h\"\n")
        planted_helper = {"helper/a/q.cpp": "#include <QString>\n",
                          "keygen/g.cpp": "#include <glib.h>\n",
                          "protocol/p.h": "#include <QtCore/qglobal.h>\n"}
        for rel, text in planted_helper.items():
            write(rel, text)
        found = check_helper_includes(root)
        for rel in planted_helper:
            if not any(f.startswith(rel + " ") for f in found):
                failures.append("helper include in %s not reported" % rel)
        if any("fine.cpp" in f for f in found):
            failures.append("a standard include in the helpers was reported")

        lay = os.path.join(root, "layering")
        write("layering/core.txt", "vendrel_core_ok: Qt6::Core;vendrel_core_base\n"
              "vendrel_core_bad: Qt6::Core;Qt6::Widgets\nvendrel_core_gui: Qt6::Gui\n"
              "vendrel_core_app: vendrel_app_common\n")
        write("layering/helpers.txt", "vendrel-session: vendrel_runtime;Threads::Threads\n"
              "vendrel-keygen: vendrel_runtime;PkgConfig::GLIB\n")
        found, _ = check_closures(lay)
        for bad in ("vendrel_core_bad links Qt6::Widgets", "vendrel_core_gui links Qt6::Gui",
                    "vendrel_core_app links vendrel_app_common",
                    "vendrel-keygen links PkgConfig::GLIB"):
            if not any(f.startswith(bad) for f in found):
                failures.append("closure fault not reported: " + bad)
        if len(found) != 4:
            failures.append("unexpected closure faults: %r" % found)

    # ELF dependencies: a program that needs QtCore is caught, one that
    # needs only libc is not.
    qt_program = "/usr/lib/qt6/bin/lrelease"
    if os.path.exists(qt_program):
        if not check_binaries(os.path.dirname(qt_program), [os.path.basename(qt_program)]):
            failures.append("a program needing Qt was not reported")
    if check_binaries("/bin", ["true"]):
        failures.append("/bin/true was reported")

    for f in failures:
        print("FAULT:", f)
    print("selftest: %d failure(s)" % len(failures))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=("check", "selftest"))
    p.add_argument("--source")
    p.add_argument("--layering")
    p.add_argument("--bin")
    p.add_argument("--qt-headers", default="")
    args = p.parse_args()
    return check(args) if args.mode == "check" else selftest(args)


if __name__ == "__main__":
    sys.exit(main())
