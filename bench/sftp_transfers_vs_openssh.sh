#!/usr/bin/env bash
# Transfers through the Files tab's model beside OpenSSH's sftp against one
# sshd on loopback: 1 GiB each way (with the helper alone beside it), trees
# of 1,000 and 10,000 files each way, a 10 ms timer's longest gap
# (bench/sftp_transfers_vs_openssh.py). Needs root. Usage:
# sftp_transfers_vs_openssh.sh [BIN_DIR] [MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/bin}
if [[ ! -x /usr/sbin/sshd ]] || ! command -v sftp >/dev/null; then
  echo "sftp_transfers_vs_openssh: needs sshd and sftp (openssh-server, openssh-client); skipped"
  exit 0
fi
[[ -x "$bin/sftp_transfer_timing" ]] || { echo "sftp_transfer_timing not built in $bin" >&2; exit 0; }
exec /usr/bin/python3 "$here/sftp_transfers_vs_openssh.py" "$bin" "${@:2}"
