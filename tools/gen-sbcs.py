#!/usr/bin/python3
"""Generate the byte-to-code-point tables of the single-byte character sets.

Most tables come from Python's codecs, which are built from the published
vendor mapping files. Sets that Python does not carry are read from Perl's
Encode (Apple's Thai, Symbol and Dingbats encodings, VISCII) or from glibc's
iconv (DEC MCS, Mac Ukrainian). The older Apple variants and the line-drawing
variants are derived from their modern relatives with the changes listed
below. Output: helper/runtime/sbcs_tables.inc (committed; rerun after edits).

Usage: tools/gen-sbcs.py > helper/runtime/sbcs_tables.inc
"""
import subprocess
import sys

NONE = 0xFFFF


def from_python(codec):
    t = []
    for b in range(256):
        try:
            s = bytes([b]).decode(codec)
            t.append(ord(s) if len(s) == 1 else NONE)
        except UnicodeDecodeError:
            t.append(NONE)
    return t


def from_perl(enc):
    script = (
        'use Encode; for $b (0..255) { $s = decode($ARGV[0], chr($b), '
        'sub { "\\x{FFFF}" }); printf "%d\\n", length($s) == 1 ? ord($s) : 65535; }'
    )
    out = subprocess.run(['perl', '-e', script, enc], check=True,
                         capture_output=True, text=True).stdout.split()
    return [int(x) for x in out]


def from_iconv(cs):
    t = []
    for b in range(256):
        r = subprocess.run(['iconv', '-f', cs, '-t', 'UTF-32BE'], input=bytes([b]),
                           capture_output=True)
        t.append(int.from_bytes(r.stdout, 'big')
                 if r.returncode == 0 and len(r.stdout) == 4 else NONE)
    return t


def with_ascii_controls(t):
    # Apple's and the Vietnamese tables leave the C0 controls and DEL out of
    # their files; every other set maps them to themselves, and so do we.
    t = list(t)
    for b in list(range(0x20)) + [0x7F]:
        if t[b] == NONE:
            t[b] = b
    return t


def patched(t, changes):
    t = list(t)
    for b, cp in changes.items():
        t[b] = cp
    return t


# The VT100 special-graphics characters for bytes 0x60..0x7E.
VT100_GRAPHICS = [
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
]

latin1 = list(range(256))
mac_roman = with_ascii_controls(from_python('mac_roman'))
mac_cyrillic = with_ascii_controls(from_python('mac_cyrillic'))
# Before the euro (Mac OS 8.5) byte 0xDB was the currency sign.
pre_euro = {0xDB: 0x00A4}

SETS = [
    # (number, C name, table)
    (1, 'ISO8859_1', latin1),
    (2, 'ISO8859_1_X11', patched(latin1, dict([(0, 0x20)] + [
        (1 + i, cp) for i, cp in enumerate(VT100_GRAPHICS)]))),
]
for n, part in enumerate([2, 3, 4, 5, 6, 7, 8, 9, 10, 11], start=3):
    SETS.append((n, 'ISO8859_%d' % part, from_python('iso8859_%d' % part)))
for n, part in [(13, 13), (14, 14), (15, 15), (16, 16)]:
    SETS.append((n, 'ISO8859_%d' % part, from_python('iso8859_%d' % part)))
for n, cp in [(17, 437), (18, 850), (19, 852), (20, 866)]:
    SETS.append((n, 'CP%d' % cp, from_python('cp%d' % cp)))
for n in range(21, 30):
    cp = 1250 + n - 21
    SETS.append((n, 'CP%d' % cp, from_python('cp%d' % cp)))
SETS += [
    (30, 'KOI8_R', from_python('koi8_r')),
    (31, 'KOI8_U', from_python('koi8_u')),
    (32, 'MAC_ROMAN', mac_roman),
    (33, 'MAC_TURKISH', with_ascii_controls(from_python('mac_turkish'))),
    (34, 'MAC_CROATIAN', with_ascii_controls(from_python('mac_croatian'))),
    (35, 'MAC_ICELAND', with_ascii_controls(from_python('mac_iceland'))),
    (36, 'MAC_ROMANIAN', with_ascii_controls(from_python('mac_romanian'))),
    (37, 'MAC_GREEK', with_ascii_controls(from_python('mac_greek'))),
    (38, 'MAC_CYRILLIC', mac_cyrillic),
    (39, 'MAC_THAI', with_ascii_controls(from_perl('MacThai'))),
    (40, 'MAC_CENTEURO', with_ascii_controls(from_python('mac_latin2'))),
    (41, 'MAC_SYMBOL', with_ascii_controls(from_perl('MacSymbol'))),
    (42, 'MAC_DINGBATS', with_ascii_controls(from_perl('MacDingbats'))),
    (43, 'MAC_ROMAN_OLD', patched(mac_roman, pre_euro)),
    (44, 'MAC_CROATIAN_OLD',
     patched(with_ascii_controls(from_python('mac_croatian')), pre_euro)),
    (45, 'MAC_ICELAND_OLD',
     patched(with_ascii_controls(from_python('mac_iceland')), pre_euro)),
    # Before Unicode 3.0 the Romanian S and T took a cedilla, not a comma.
    (46, 'MAC_ROMANIAN_OLD',
     patched(with_ascii_controls(from_python('mac_romanian')),
             {0xDB: 0x00A4, 0xAF: 0x015E, 0xBF: 0x015F, 0xDE: 0x0162, 0xDF: 0x0163})),
    # Before Mac OS 9.2 byte 0x9C was the soft hyphen and 0xFF was unused.
    (47, 'MAC_GREEK_OLD',
     patched(with_ascii_controls(from_python('mac_greek')), {0x9C: 0x00AD, 0xFF: NONE})),
    # Before Mac OS 9.0 the Cyrillic set had no Ukrainian GHE and no euro.
    (48, 'MAC_CYRILLIC_OLD',
     patched(mac_cyrillic, {0xA2: 0x00A2, 0xB6: 0x2202, 0xFF: 0x00A4})),
    (49, 'MAC_UKRAINE', with_ascii_controls(from_iconv('MAC-UK'))),
    # The VT100 font's encoding: Mac Roman, in its current and pre-euro forms.
    (50, 'MAC_VT100', mac_roman),
    (51, 'MAC_VT100_OLD', patched(mac_roman, pre_euro)),
    (52, 'VISCII', with_ascii_controls(from_perl('viscii'))),
    (53, 'HP_ROMAN8', from_python('hp_roman8')),
    (54, 'DEC_MCS', from_iconv('DEC-MCS')),
]


def main():
    assert [s[0] for s in SETS] == list(range(1, 55)), [s[0] for s in SETS]
    w = sys.stdout.write
    w('// Generated by tools/gen-sbcs.py; do not edit by hand.\n')
    w('// Byte-to-code-point tables of the single-byte sets; 0xFFFF: no character.\n')
    for n, name, table in SETS:
        assert len(table) == 256
        assert all(0 <= cp <= 0xFFFF for cp in table)
        w('\n// %d\nSBCS_TABLE(%s, {\n' % (n, name))
        for row in range(0, 256, 8):
            w('    ' + ' '.join('0x%04X,' % cp for cp in table[row:row + 8]) + '\n')
        w('})\n')


main()
