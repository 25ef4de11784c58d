#!/usr/bin/env bash
# SSH session throughput (1 GiB each way) and echo latency of
# vendrel-session beside OpenSSH's ssh against one sshd on loopback.
# Usage: ssh_session_vs_openssh.sh BIN_DIR [MIB]
set -euo pipefail
if [[ ! -x /usr/sbin/sshd ]] || ! command -v ssh >/dev/null; then
  echo "ssh_session_vs_openssh: needs sshd and ssh (openssh-server, openssh-client); skipped"
  exit 0
fi
exec /usr/bin/python3 "$(dirname "$0")/ssh_session_vs_openssh.py" "$@"
