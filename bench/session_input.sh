#!/usr/bin/env bash
# Whole-process input rate of vendrel-session: a file of skipped frames
# (type 13, 64 KiB each) followed by a close frame, read, split and
# discarded. Usage: session_input.sh BIN_DIR [MIB]
set -euo pipefail
bin=${1:?bin dir}
mib=${2:-512}
if [[ ! -x /usr/bin/time ]]; then
  echo "session_input: /usr/bin/time missing (Debian package time); skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp/frames" "$mib" <<'PY'
import struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
payload = bytes(range(256)) * 256  # 64 KiB
frame = b"\x0d" + struct.pack(">I", len(payload)) + payload
with open(path, "wb") as f:
    for _ in range(mib * 16):
        f.write(frame)
    f.write(b"\x08\x00\x00\x00\x00")
PY
export ZARVODIR="$tmp/zarvo"
mkdir -m 700 "$ZARVODIR"
/usr/bin/time -f "%e %M" -o "$tmp/t" "$bin/vendrel-session" <"$tmp/frames" >/dev/null 2>/dev/null
read -r secs maxkib <"$tmp/t"
echo "vendrel-session input: $mib MiB in $secs s, max RSS $maxkib KiB"
/usr/bin/python3 -c "import sys; s=float(sys.argv[2]); print('%.0f MiB/s' % (int(sys.argv[1]) / s) if s > 0 else 'too fast to time')" "$mib" "$secs"
