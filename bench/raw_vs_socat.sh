#!/usr/bin/env bash
# Raw backend throughput: 1 GiB from a loopback socat source, received by the
# raw backend and written as output frames to standard output (raw_sink,
# in-process: vendrel-session does not start sessions yet), beside socat
# copying the same stream to a file. Reports CPU seconds per MiB and MiB/s.
set -uo pipefail
bin=${1:-build/default/bin}
size=${VN_BENCH_BYTES:-1073741824}
for tool in socat /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "raw_vs_socat: $tool missing, skipped"; exit 0; }
done
[[ -x "$bin/raw_sink" ]] || { echo "raw_vs_socat: $bin/raw_sink not built, skipped"; exit 0; }

tmp=$(mktemp -d)
trap 'kill $src 2>/dev/null; rm -rf "$tmp"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
socat TCP4-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork \
  SYSTEM:"head -c $size /dev/zero" 2>/dev/null &
src=$!
for _ in $(seq 500); do
  socat -u /dev/null TCP4:127.0.0.1:"$port" 2>/dev/null && break
done

mib=$((size / 1048576))
run() { # label, command...
  local label=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$@" || { echo "$label: failed"; return 1; }
  read -r real user sys <"$tmp/time"
  awk -v l="$label" -v r="$real" -v u="$user" -v s="$sys" -v m="$mib" 'BEGIN {
    cpu = u + s; printf "%-28s %8.1f MiB/s  %8.3f ms CPU per MiB  (real %.2f s, user %.2f s, sys %.2f s)\n",
      l, (r > 0 ? m / r : 0), cpu * 1000 / m, r, u, s }'
}
run "raw backend -> frames" sh -c "'$bin/raw_sink' 127.0.0.1 $port >/dev/null"
run "socat -> file" socat -u TCP4:127.0.0.1:"$port" CREATE:"$tmp/out"
run "socat -> /dev/null" socat -u TCP4:127.0.0.1:"$port" OPEN:/dev/null
ls -l "$tmp/out" | awk '{print "socat copied " $5 " bytes"}'
