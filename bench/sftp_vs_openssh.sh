#!/usr/bin/env bash
# SFTP get and put through real SSH sessions, vendrel-session beside
# OpenSSH's sftp against one sshd on loopback (bench/sftp_vs_openssh.py).
# Usage: sftp_vs_openssh.sh BIN_DIR [MIB]
set -euo pipefail
if [[ ! -x /usr/sbin/sshd ]] || ! command -v sftp >/dev/null; then
  echo "sftp_vs_openssh: needs sshd and sftp (openssh-server, openssh-client); skipped"
  exit 0
fi
exec /usr/bin/python3 "$(dirname "$0")/sftp_vs_openssh.py" "$@"
