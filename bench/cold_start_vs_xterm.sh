#!/usr/bin/env bash
# vendrel's cold start to its window drawn, 0 and 1,000 saved sessions,
# beside xterm under the same Xvfb (bench/cold_start_vs_xterm.py).
#
#   bash bench/cold_start_vs_xterm.sh [bin-dir] [runs]
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/cold_start_vs_xterm.py" "${1:-build/default/bin}" "${2:-5}"
