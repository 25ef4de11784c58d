#!/usr/bin/env bash
# Throughput through a local port forwarding of vendrel-session beside
# OpenSSH's `ssh -L`, on the same sshd on loopback, timed by hyperfine.
# Usage: portfwd_vs_ssh.sh BIN_DIR [MIB]
set -euo pipefail
for t in ssh socat hyperfine; do
  if ! command -v "$t" >/dev/null || [[ ! -x /usr/sbin/sshd ]]; then
    echo "portfwd_vs_ssh: needs sshd, ssh, socat and hyperfine; skipped"
    exit 0
  fi
done
exec /usr/bin/python3 "$(dirname "$0")/portfwd_vs_ssh.py" "$@"
