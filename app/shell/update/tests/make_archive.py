#!/usr/bin/python3
"""Builds an update archive for the installer's tests: a tar.xz of
bin/vendrel, libexec/vendrel/, share/vendrel/ and manifest.json, with one
optional hostile entry.

  make_archive.py OUT.tar.xz --app-id ID --version V [--manifest-version M] [--evil KIND]

KIND: dotdot (a "../escaped" file), abslink (a link to /etc/passwd),
uplink (a link to ../../outside), fifo, setuid (bin/vendrel mode 4755).
"""

import argparse
import io
import json
import tarfile
import time


def add(tar, name, data=b"", mode=0o644, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = int(time.time())
    info.linkname = link
    if kind == tarfile.REGTYPE:
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    else:
        tar.addfile(info)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--app-id", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--evil")
    p.add_argument("--manifest-version", help="the manifest's version, if not --version")
    a = p.parse_args()
    with tarfile.open(a.out, "w:xz") as tar:
        for d in ("bin", "libexec", "libexec/vendrel", "share", "share/vendrel"):
            add(tar, d, kind=tarfile.DIRTYPE, mode=0o755)
        add(tar, "bin/vendrel", b"#!/bin/sh\necho new vendrel %s\n" % a.version.encode(),
            mode=0o4755 if a.evil == "setuid" else 0o755)
        add(tar, "share/vendrel/readme.txt", b"new tree\n")
        add(tar, "share/vendrel/link-inside", kind=tarfile.SYMTYPE, link="readme.txt")
        add(tar, "manifest.json", json.dumps({"appId": a.app_id, "version": a.manifest_version or a.version}).encode())
        if a.evil == "dotdot":
            add(tar, "../escaped", b"outside\n")
        elif a.evil == "abslink":
            add(tar, "share/passwd", kind=tarfile.SYMTYPE, link="/etc/passwd")
        elif a.evil == "uplink":
            add(tar, "share/up", kind=tarfile.SYMTYPE, link="../../outside")
        elif a.evil == "fifo":
            add(tar, "share/pipe", kind=tarfile.FIFOTYPE)


if __name__ == "__main__":
    main()
