#!/usr/bin/env bash
# The Files tab's model beside OpenSSH's sftp against one sshd on loopback:
# a 100,000-entry listing, a 10,000-file recursive delete, a local listing
# beside a 10 ms timer (bench/sftp_model_vs_openssh.py). Needs root (sshd,
# logins as root). Usage: sftp_model_vs_openssh.sh [BIN_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/bin}
if [[ ! -x /usr/sbin/sshd ]] || ! command -v sftp >/dev/null; then
  echo "sftp_model_vs_openssh: needs sshd and sftp (openssh-server, openssh-client); skipped"
  exit 0
fi
[[ -x "$bin/sftp_model_timing" ]] || { echo "sftp_model_timing not built in $bin" >&2; exit 0; }
exec /usr/bin/python3 "$here/sftp_model_vs_openssh.py" "$bin"
