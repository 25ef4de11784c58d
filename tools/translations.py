#!/usr/bin/env python3
"""The user interface's translations (app/translations/vendrel_<lang>.ts,
Qt Linguist files; English is the source language).

  tools/translations.py update   refresh the .ts files from the sources'
                                 tr()/translate() texts (`make translations`);
                                 then translate every entry Linguist marks
                                 unfinished (linguist, or an editor)
  tools/translations.py check    fail on an unfinished, empty or stale entry,
                                 on a placeholder (%1, %n) a translation lacks,
                                 and on a source text absent from a .ts file
                                 (lupdate is run into temporary copies)
  tools/translations.py selftest plant each fault and make sure check sees it
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
LANGUAGES = ("de", "es", "ru")
SOURCES = ("app", "core")
LUPDATE = "/usr/lib/qt6/bin/lupdate"
PLACEHOLDER = re.compile(r"%(?:\d+|n|L\d+)")


def ts_files(folder):
    return [os.path.join(folder, "vendrel_%s.ts" % lang) for lang in LANGUAGES]


def lupdate(root, ts, lupdate_path=LUPDATE):
    sources = [os.path.join(root, s) for s in SOURCES if os.path.isdir(os.path.join(root, s))]
    r = subprocess.run([lupdate_path, "-silent", "-locations", "none", "-no-obsolete",
                        "-extensions", "cpp,h"] + sources + ["-ts"] + ts,
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("lupdate failed: %s" % (r.stdout + r.stderr))


def messages(path):
    """{(context, source, comment): (kind, [translations])}; kind is the
    translation's type attribute ("" when finished)."""
    out = {}
    for ctx in ET.parse(path).getroot().iter("context"):
        name = ctx.findtext("name") or ""
        for m in ctx.iter("message"):
            t = m.find("translation")
            kind = (t.get("type") or "") if t is not None else "missing"
            if t is not None and m.get("numerus") == "yes":
                texts = [f.text or "" for f in t.iter("numerusform")]
            else:
                texts = [(t.text or "") if t is not None else ""]
            out[(name, m.findtext("source") or "", m.findtext("comment") or "")] = (kind, texts)
    return out


def check_file(path, fresh):
    faults = []
    rel = os.path.basename(path)
    lang = ET.parse(path).getroot().get("language", "")
    want = rel[len("vendrel_"):-len(".ts")]
    if lang.split("_")[0] != want:
        faults.append("%s: language is %r, not %r" % (rel, lang, want))
    have = messages(path)
    for (ctx, src, _), (kind, texts) in sorted(have.items()):
        where = "%s: [%s] %r" % (rel, ctx, src[:60])
        if kind in ("vanished", "obsolete"):
            faults.append("%s is no longer in the sources (run tools/translations.py update)" % where)
        elif kind:
            faults.append("%s is %s" % (where, kind))
        elif not texts or any(not t.strip() for t in texts):
            faults.append("%s has an empty translation" % where)
        else:
            wanted = set(PLACEHOLDER.findall(src))
            for t in texts:
                if wanted - set(PLACEHOLDER.findall(t)):
                    faults.append("%s: translation %r lacks %s" % (where, t[:60],
                                  ", ".join(sorted(wanted - set(PLACEHOLDER.findall(t))))))
    for key in sorted(have):
        if key not in fresh and have[key][0] not in ("vanished", "obsolete"):
            faults.append("%s: [%s] %r is no longer in the sources "
                          "(run tools/translations.py update)" % (rel, key[0], key[1][:60]))
    for key, (kind, _) in sorted(fresh.items()):
        if key not in have and kind not in ("vanished", "obsolete"):
            faults.append("%s: [%s] %r is in the sources but not in the file "
                          "(run tools/translations.py update)" % (rel, key[0], key[1][:60]))
    return faults


# tr() in a class inside namespace vendrel looks its text up under
# "vendrel::Class" at run time, while lupdate files it under "Class", so the
# translation would never show: texts name their context explicitly.
PLAIN_TR = re.compile(r"(?<![\w:.>])tr\(\s*\"")


def plain_tr_calls(root):
    found = []
    for source in SOURCES:
        for folder, _dirs, names in os.walk(os.path.join(root, source)):
            for name in names:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if PLAIN_TR.search(line):
                            found.append("%s:%d: plain tr(); use QCoreApplication::translate(\"Context\", ...)"
                                         % (os.path.relpath(path, root), number))
    return found


def check(root, folder, lupdate_path=LUPDATE):
    faults = plain_tr_calls(root)
    files = ts_files(folder)
    missing = [f for f in files if not os.path.exists(f)]
    if missing:
        return ["missing translation file %s" % f for f in missing]
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for f in files:
            copies.append(os.path.join(tmp, os.path.basename(f)))
            shutil.copy(f, copies[-1])
        lupdate(root, copies, lupdate_path)
        for f, c in zip(files, copies):
            faults += check_file(f, messages(c))
    return faults


def selftest(lupdate_path):
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app", "x"))
        with open(os.path.join(root, "app", "x", "w.cpp"), "w") as f:
            f.write('#include <QCoreApplication>\n'
                    'QString a() { return QCoreApplication::translate("W", "Open %1"); }\n'
                    'QString b() { return QCoreApplication::translate("W", "Close"); }\n')
        folder = os.path.join(root, "tr")
        os.makedirs(folder)

        def write(lang, entries):
            body = "".join('<message><source>%s</source><translation%s>%s</translation></message>'
                           % (s, ' type="%s"' % k if k else "", t) for s, t, k in entries)
            with open(os.path.join(folder, "vendrel_%s.ts" % lang), "w") as f:
                f.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n'
                        '<TS version="2.1" language="%s"><context><name>W</name>%s</context></TS>\n'
                        % (lang, body))

        good = [("Open %1", "X %1", ""), ("Close", "Y", "")]
        for lang in LANGUAGES:
            write(lang, good)
        if check(root, folder, lupdate_path):
            failures.append("complete files reported: %r" % check(root, folder, lupdate_path))
        cases = {
            "unfinished": [("Open %1", "X %1", ""), ("Close", "", "unfinished")],
            "absent from the file": [("Open %1", "X %1", "")],
            "placeholder": [("Open %1", "X", ""), ("Close", "Y", "")],
            "stale": good + [("Gone", "Z", "")],
        }
        for what, entries in cases.items():
            write("es", entries)
            found = check(root, folder, lupdate_path)
            if not any("vendrel_es.ts" in f for f in found):
                failures.append("%s entry not reported" % what)
        write("es", good)
        with open(os.path.join(root, "app", "x", "v.cpp"), "w") as f:
            f.write('QString c() { return tr("Close"); }\n')
        if not any("plain tr()" in f for f in check(root, folder, lupdate_path)):
            failures.append("plain tr() not reported")
    for f in failures:
        print("FAULT:", f)
    print("selftest: %d failure(s)" % len(failures))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=("update", "check", "selftest"))
    p.add_argument("--lupdate", default=LUPDATE)
    args = p.parse_args()
    folder = os.path.join(ROOT, "app", "translations")
    if args.mode == "update":
        lupdate(ROOT, ts_files(folder), args.lupdate)
        faults = check(ROOT, folder, args.lupdate)
        for f in faults:
            print("to do:", f)
        return 0
    if args.mode == "selftest":
        return selftest(args.lupdate)
    faults = check(ROOT, folder, args.lupdate)
    for f in faults:
        print("FAULT:", f)
    print("%d fault(s) in %s" % (len(faults), ", ".join(os.path.basename(f) for f in ts_files(folder))))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
