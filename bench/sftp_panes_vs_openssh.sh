#!/usr/bin/env bash
# The Files tab's widgets under Xvfb beside OpenSSH's sftp against one sshd
# on loopback: a 100,000-entry folder listed and painted, 10,000 rows
# scrolled, the 10 ms timer gap with the history strip during a 1 GiB
# download (bench/sftp_panes_vs_openssh.py). Needs root (sshd, logins as
# root), Xvfb and sftp. Usage: sftp_panes_vs_openssh.sh [BIN_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/bin}
if [[ ! -x /usr/sbin/sshd ]] || ! command -v sftp >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "sftp_panes_vs_openssh: needs sshd, sftp and Xvfb (openssh-server, openssh-client, xvfb); skipped"
  exit 0
fi
[[ -x "$bin/sftp_panes_timing" ]] || { echo "sftp_panes_timing not built in $bin" >&2; exit 0; }
exec /usr/bin/python3 "$here/sftp_panes_vs_openssh.py" "$bin" "${2:-3}"
