#!/bin/sh
# Runs a command where "localhost" resolves to ::1 before 127.0.0.1, in a
# private mount namespace with a hosts file of our own. Exits 77 (skipped)
# where namespaces are not permitted.
set -u
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '::1 localhost\n127.0.0.1 localhost\n' >"$hosts"
if ! unshare -m true 2>/dev/null; then
  echo "mount namespaces are not available here" >&2
  exit 77
fi
unshare -m sh -c 'mount --bind "$0" /etc/hosts && shift && exec "$@"' "$hosts" -- "$@"
