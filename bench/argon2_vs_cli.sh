#!/usr/bin/env bash
# One Argon2id pass over 8 MiB, ours beside Debian's argon2 tool, in one run.
# Usage: bench/argon2_vs_cli.sh [build dir] [runs]
set -euo pipefail
build=${1:-build/default}
# bench/run passes the bin folder itself.
[[ -x "$build/bin/argon2_bench" ]] || build=$(dirname "$build")
runs=${2:-10}
"$build/bin/argon2_bench" "$runs"
best=
for _ in $(seq "$runs"); do
  t=$(printf %s password | argon2 saltsaltsaltsalt -id -k 8192 -t 1 -p 1 -l 80 | sed -n 's/^\([0-9.]*\) seconds$/\1/p')
  ms=$(awk -v t="$t" 'BEGIN { printf "%.2f", t * 1000 }')
  if [[ -z "$best" ]] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
done
echo "argon2 tool -id -k 8192 -t 1: $best ms (best of $runs)"
