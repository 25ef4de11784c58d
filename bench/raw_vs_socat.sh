#!/usr/bin/env bash
# Raw session throughput: 1 GiB from a loopback socat source through
# vendrel-session itself (an open frame for a raw session, output frames on
# standard output), beside socat copying the same stream. Reports CPU
# seconds per MiB and MiB/s; the raw backend alone (raw_sink, in-process,
# no front end) is shown too when built.
set -uo pipefail
bin=${1:-build/default/bin}
size=${VN_BENCH_BYTES:-1073741824}
for tool in socat /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "raw_vs_socat: $tool missing, skipped"; exit 0; }
done
[[ -x "$bin/vendrel-session" ]] || { echo "raw_vs_socat: $bin/vendrel-session not built, skipped"; exit 0; }

tmp=$(mktemp -d)
trap 'kill $src 2>/dev/null; rm -rf "$tmp"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
socat TCP4-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork \
  SYSTEM:"head -c $size /dev/zero" 2>/dev/null &
src=$!
for _ in $(seq 500); do
  socat -u /dev/null TCP4:127.0.0.1:"$port" 2>/dev/null && break
done

# The helper's state stays in the temporary folder, never the user's own.
export ZARVODIR="$tmp/zarvo"
mkdir -m 700 "$ZARVODIR"
/usr/bin/python3 - "$tmp/open" "$port" <<'PY'
import struct, sys
path, port = sys.argv[1], sys.argv[2]
def s(v):
    v = v.encode()
    return struct.pack(">I", len(v)) + v
pairs = {"HostName": "127.0.0.1", "PortNumber": port, "Protocol": "raw"}
payload = b"".join(s(k) + s(v) for k, v in sorted(pairs.items()))
open(path, "wb").write(b"\x01" + struct.pack(">I", len(payload)) + payload)
PY
# Standard input stays open (end of input would end the session): a FIFO
# that this shell also holds for writing.
mkfifo "$tmp/in"
exec 3<>"$tmp/in"
mib=$((size / 1048576))
report() { # label, from the times in $tmp/time
  read -r real user sys <"$tmp/time"
  awk -v l="$1" -v r="$real" -v u="$user" -v s="$sys" -v m="$mib" 'BEGIN {
    cpu = u + s; printf "%-30s %8.1f MiB/s  %8.3f ms CPU per MiB  (real %.2f s, user %.2f s, sys %.2f s)\n",
      l, (r > 0 ? m / r : 0), cpu * 1000 / m, r, u, s }'
}
run() { # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$@" || { echo "$label: failed"; return 1; }
  report "$label"
}
session() { # label, output file
  cat "$tmp/open" >&3
  ${VN_BENCH_WRAP:-} /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$bin/vendrel-session" <"$tmp/in" >"$2" \
    2>/dev/null 3>&- || { echo "$1: failed"; return 1; }
  report "$1"
}
session "vendrel-session -> file" "$tmp/frames" || exit 1
# Every byte arrived as standard output, and the session ended cleanly.
/usr/bin/python3 - "$tmp/frames" "$size" <<'PY' || exit 1
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
got, frames, last = 0, 0, None
with open(path, "rb") as f:
    while True:
        head = f.read(5)
        if len(head) < 5:
            break
        t, n = head[0], struct.unpack(">I", head[1:])[0]
        if t == 129:
            if f.read(1) != b"\x00":
                sys.exit("raw_vs_socat: output frame on standard error")
            got += n - 1
            frames += 1
            f.seek(n - 1, 1)
        else:
            last = (t, f.read(n))
if got != size or last != (137, b"\0" * 8):
    sys.exit("raw_vs_socat: %d of %d bytes, last frame %r" % (got, size, last))
print("vendrel-session delivered %d bytes in %d output frames, exit 0" % (got, frames))
PY
rm -f "$tmp/frames"
session "vendrel-session -> /dev/null" /dev/null
if [[ -x "$bin/raw_sink" ]]; then
  run "raw backend alone -> /dev/null" sh -c "'$bin/raw_sink' 127.0.0.1 $port >/dev/null"
fi
run "socat -> file" socat -u TCP4:127.0.0.1:"$port" CREATE:"$tmp/out"
ls -l "$tmp/out" | awk '{print "socat copied " $5 " bytes"}'
rm -f "$tmp/out"
run "socat -> /dev/null" socat -u TCP4:127.0.0.1:"$port" OPEN:/dev/null
