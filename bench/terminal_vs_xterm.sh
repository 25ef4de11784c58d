#!/usr/bin/env bash
# `cat` of a 50 MB text file in a local pty through our terminal view and
# through xterm, one after the other under the same Xvfb, same grid: the
# wall-time ratio (above 1.0: we are faster), our event loop's longest gap,
# peak RSS, and our memory for 10,000 scroll-back lines of 200 columns.
#
#   bash bench/terminal_vs_xterm.sh [bin-dir] [megabytes]
set -euo pipefail
bin=${1:-build/default/bin}
mb=${2:-50}
for tool in Xvfb xterm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
[[ -x "$bin/terminal_view_cat" ]] || { echo "skipped: $bin/terminal_view_cat not built"; exit 0; }
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
# Text with colour changes, as real output has.
/usr/bin/python3 - "$work/text" "$mb" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    n, i = 0, 0
    while n < mb * 1000 * 1000:
        line = "\x1b[3%dm%08d\x1b[0m the quick brown fox jumps over the lazy dog %s\n" % (i % 8, i, "x" * (i % 40))
        f.write(line)
        n += len(line)
        i += 1
PY
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -u 3 display
export DISPLAY=":$display"
ours=$(QT_QPA_PLATFORM=xcb "$bin/terminal_view_cat" "$work/text")
echo "$ours"
grid=$(sed -n 's/^grid //p' <<<"$ours")
our_s=$(sed -n 's/^seconds //p' <<<"$ours")
start=$(date +%s.%N)
xterm -geometry "$grid" -e cat "$work/text"
xterm_s=$(echo "$(date +%s.%N) - $start" | bc -l)
printf 'xterm seconds %.3f\nratio (xterm time / ours, goal >= 1.0) %.2f\n' "$xterm_s" \
  "$(echo "$xterm_s / $our_s" | bc -l)"
