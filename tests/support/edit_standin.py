#!/usr/bin/python3
"""Stands in for a local application saving a file it was given.

usage: edit_standin.py MODE PATH [TEXT]
  inplace   open the file, truncate, write TEXT (the same inode)
  replace   write TEXT to a temporary file beside it and rename it over
  twice     two in-place writes 0.1 s apart, the second TEXT
  chunked   TEXT written in place in four pieces 0.05 s apart
  delete    remove the file
  away      rename the file to PATH + ".moved"
"""
import os
import sys
import time


def write(path, data):
    with open(path, "r+b" if os.path.exists(path) else "wb") as f:
        f.truncate(0)
        f.write(data)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    data = sys.argv[3].encode() if len(sys.argv) > 3 else b""
    if mode == "inplace":
        write(path, data)
    elif mode == "replace":
        tmp = path + ".tmp~"
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, path)
    elif mode == "twice":
        write(path, b"first " + data)
        time.sleep(0.1)
        write(path, data)
    elif mode == "chunked":
        with open(path, "r+b") as f:
            f.truncate(0)
            step = max(1, len(data) // 4)
            for i in range(0, len(data), step):
                f.write(data[i:i + step])
                f.flush()
                time.sleep(0.05)
    elif mode == "delete":
        os.remove(path)
    elif mode == "away":
        os.rename(path, path + ".moved")
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
