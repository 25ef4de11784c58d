#!/usr/bin/env bash
# SSH session throughput with compression on (log-like text and random data,
# each way) of vendrel-session beside OpenSSH's ssh -C against one sshd on
# loopback.
# Usage: ssh_compression_vs_openssh.sh BIN_DIR [MIB]
set -euo pipefail
if [[ ! -x /usr/sbin/sshd ]] || ! command -v ssh >/dev/null; then
  echo "ssh_compression_vs_openssh: needs sshd and ssh (openssh-server, openssh-client); skipped"
  exit 0
fi
exec /usr/bin/python3 "$(dirname "$0")/ssh_compression_vs_openssh.py" "$@"
