#!/usr/bin/python3
"""The protocol's numbers, keywords and default orders have one home,
protocol/: the helpers' code (helper/, keygen/, tests excluded, which send
keywords as data) must not spell them again.

Checks every C++ source for
- a string literal that is a keyword of the settings keyword table;
- a string literal holding an algorithm order: at least half the names of
  one list (and three), joined by ",";
- a frame number written as a number: an enumerator or constant named
  *FRAME_* given a value, or a number passed as the type of a frame sent.

Usage: protocol_single_source.py ROOT       (exit 1 with a list of findings)
       protocol_single_source.py --selftest
"""
import os
import re
import sys
import tempfile

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
FRAME_CONSTANT = re.compile(r'\b(?:[A-Z]+_)?FRAME_[A-Z_]+\s*=\s*(?:0x[0-9a-fA-F]+|\d+)\b')
FRAME_SENT = re.compile(r'\bsend_(?:string_|data_)?frame\s*\((?:[^,()]*,)?\s*(?:0x[0-9a-fA-F]+|\d+)\s*[,)]')


def table(root):
    """The keywords and the three default orders, read from the header."""
    with open(os.path.join(root, "protocol", "settings_keywords.h")) as f:
        text = f.read()
    keywords = set(re.findall(r'^\s*\{"(\w+)", \d+, VN_SETTING_', text, re.M))
    orders = []
    for name in ("cipherOrder", "hostKeyOrder", "kexOrder"):
        m = re.search(r'%s\[\] = \{(.*?)\};' % name, text, re.S)
        orders.append(re.findall(r'"([^"]+)"', m.group(1)))
    if len(keywords) < 200 or any(len(o) < 6 for o in orders):
        raise SystemExit("cannot read the keyword table from protocol/settings_keywords.h")
    return keywords, orders


def strip_comments(text):
    # Comments may name keywords and orders in prose; literals stay.
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            if not m:
                out.append(text[i])
                i += 1
                continue
            # Adjacent literals are one string: "a,b," "c,d".
            body, i, lines = m.group(1), m.end(), 0
            while True:
                j = i
                while j < n and text[j] in " \t\r\n":
                    j += 1
                nxt = LITERAL.match(text, j) if j < n and text[j] == '"' else None
                if not nxt:
                    break
                lines += text.count("\n", i, j)
                body += nxt.group(1)
                i = nxt.end()
            out.append('"%s"' % body + "\n" * lines)
        elif text[i] == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def is_order(literal, orders):
    """Names of one list, at least half of them (and three): an order of
    that list. Shorter runs are lists a session names, or legacy texts."""
    names = literal.split(",")
    for order in orders:
        if len(names) >= max(3, (len(order) + 1) // 2) and all(n in order for n in names):
            return True
    return False


def check_file(path, keywords, orders):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_comments(f.read())
    found = []
    for lineno, line in enumerate(code.split("\n"), 1):
        for lit in LITERAL.findall(line):
            if lit in keywords:
                found.append((lineno, "keyword %r" % lit))
            elif is_order(lit, orders):
                found.append((lineno, "default order %r" % lit))
        for m in FRAME_CONSTANT.finditer(line):
            found.append((lineno, "frame number %r" % m.group(0)))
        for m in FRAME_SENT.finditer(line):
            found.append((lineno, "frame number in %r" % m.group(0)))
    return found


def sources(root):
    for top in ("helper", "keygen"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = [d for d in dirnames if d not in ("tests", "testbackend")]
            for name in sorted(filenames):
                if name.endswith((".cpp", ".h", ".inc")):
                    yield os.path.join(dirpath, name)


def scan(root):
    keywords, orders = table(root)
    findings = []
    for path in sources(root):
        for lineno, what in check_file(path, keywords, orders):
            findings.append("%s:%d: %s" % (os.path.relpath(path, root), lineno, what))
    return findings


def selftest(root):
    keywords, orders = table(root)
    bad = {
        'conf_set(h, "HostName");': "keyword",
        'const char *d = "ed25519,ecdsa,rsa,WARN,dsa";': "default order",
        'k = "ecdh,dh-gex-sha1,dh-group18-sha512,dh-group17-sha512,dh-group16-sha512,'
        'dh-group15-sha512,dh-group14-sha1,rsa,WARN,dh-group1-sha1";': "default order",
        'k = "ecdh,dh-gex-sha1,dh-group18-sha512,"\n    "dh-group15-sha512,dh-group14-sha1,rsa,WARN";': "default order",
        'enum { KG_FRAME_RESULT = 145 };': "frame number",
        'send_frame(fe, 137, sb);': "frame number",
        'send_string_frame(fe, 0x83, "x");': "frame number",
    }
    good = [
        '// HostName is the keyword; "ed25519,ecdsa,rsa" in a comment',
        'send_frame(fe, VN_FRAME_EXIT, sb);',
        'const char *t = "aes";',
        'constexpr size_t VN_MAX_MERGED_FRAME = 1 << 16;',
        'legacy = "dh-gex-sha1,dh-group14-sha1,dh-group1-sha1,rsa,WARN";',
        'x = "Vendrel.PublicKeyFile";',
        'const char *s = "a \\" HostName";',
        'f(" ", "Host" "Name2");',
    ]
    with tempfile.TemporaryDirectory() as d:
        failures = 0
        for text, kind in list(bad.items()) + [(g, None) for g in good]:
            path = os.path.join(d, "case.cpp")
            with open(path, "w") as f:
                f.write(text + "\n")
            got = check_file(path, keywords, orders)
            if kind is None and got:
                print("flagged a clean line: %r -> %r" % (text, got))
                failures += 1
            elif kind is not None and not any(kind in w for _, w in got):
                print("missed %s in %r" % (kind, text))
                failures += 1
    return failures == 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--selftest":
        sys.exit(0 if selftest(sys.argv[2]) else 1)
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    findings = scan(sys.argv[1])
    for line in findings:
        print(line)
    if findings:
        print("%d protocol value(s) written outside protocol/" % len(findings))
        sys.exit(1)
    print("every keyword, default order and frame number comes from protocol/")


if __name__ == "__main__":
    main()
