#!/usr/bin/env bash
# Connect-to-first-authentication-refusal latency per key-exchange method: vendrel-session (one
# whole session: process start, open frame, connection, version exchange,
# key exchange, service request, one "none" authentication attempt that
# the server refuses, as it allows public keys only and none is configured;
# the host key given as a manual key so nothing is asked) beside OpenSSH's
# `ssh -o KexAlgorithms=X -o PreferredAuthentications=none` (the same
# steps), against the same sshd on loopback restricted to that method. Group exchange is served 8192-bit
# groups only. hyperfine prints mean times and the ratio per method; with
# VN_BENCH_JSON set to a folder it also writes <method>.json there.
# Usage: bench/kex_connect_vs_ssh.sh [build dir] [runs]
set -euo pipefail
build=$(realpath "${1:-build/default}")
# bench/run passes the bin folder itself.
[[ -x "$build/bin/vendrel-session" ]] || build=$(dirname "$build")
runs=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }
dir=$(mktemp -d)
trap 'kill "$sshd_pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
ssh-keygen -q -t ed25519 -N '' -f "$dir/hk"
grep -v '^#' /etc/ssh/moduli | awk '$5 == 8191' > "$dir/moduli"
fp=$(ssh-keygen -lf "$dir/hk.pub" | awk '{print $2}')
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 - "$dir/open.bin" "$port" "$fp" <<PY
import sys
sys.path.insert(0, "$here/tests/support")
import framedriver as fd
open(sys.argv[1], "wb").write(fd.frame(fd.OPEN, fd.settings_map({
    "Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": sys.argv[2],
    "SSHManualHostKeys": sys.argv[3] + "=", "UserName": "nobody", "TryAgent": "0"})))
PY
sshd_pid=
for kex in curve25519-sha256 ecdh-sha2-nistp256 ecdh-sha2-nistp521 \
           sntrup761x25519-sha512@openssh.com diffie-hellman-group14-sha256 \
           diffie-hellman-group16-sha512 diffie-hellman-group18-sha512 \
           diffie-hellman-group-exchange-sha256; do
    printf 'ListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\nUsePAM no\nStrictModes no\nModuliFile %s\nKexAlgorithms %s\nAuthenticationMethods publickey\n' \
        "$dir/hk" "$dir/pid" "$dir/moduli" "$kex" > "$dir/cfg"
    /usr/sbin/sshd -D -f "$dir/cfg" -p "$port" &
    sshd_pid=$!
    for _ in $(seq 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.05
    done
    echo "== $kex"
    hyperfine --shell=bash --warmup 2 --runs "$runs" --style basic \
        ${VN_BENCH_JSON:+--export-json "$VN_BENCH_JSON/$kex.json"} \
        -n vendrel "$build/bin/vendrel-session < <(cat $dir/open.bin; exec sleep 30) > /dev/null" \
        -n ssh "ssh -o KexAlgorithms=$kex -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PreferredAuthentications=none -o LogLevel=QUIET -p $port nobody@127.0.0.1 true || true"
    kill "$sshd_pid"
    wait "$sshd_pid" 2>/dev/null || true
done
