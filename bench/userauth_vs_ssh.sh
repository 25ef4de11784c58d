#!/usr/bin/env bash
# Login latency by kind of key: vendrel-session (process start, open frame,
# connection, key exchange, user authentication, one session whose command
# sshd forces to `true`, exit) beside OpenSSH's `ssh ... true` doing the same
# against the same sshd on loopback (publickey only). Kinds: an RSA-4096 key
# file (rsa-sha2-512), an Ed25519 key file, an Ed25519 key held by ssh-agent.
# Both clients use keys of the same kind; ours are native files made by the
# independent checker, ssh's are made by ssh-keygen. hyperfine prints mean
# times and the ratio per kind; with VN_BENCH_JSON set to a folder it also
# writes <kind>.json there.
# Usage: bench/userauth_vs_ssh.sh [build dir] [runs]
set -euo pipefail
build=$(realpath "${1:-build/default}")
# bench/run passes the bin folder itself.
[[ -x "$build/bin/vendrel-session" ]] || build=$(dirname "$build")
runs=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
checker=$here/helper/keys/tests/zvk_checker.py
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }
dir=$(mktemp -d)
chmod 755 "$dir"
sshd_pid= agent_pid=
trap 'kill $sshd_pid $agent_pid 2>/dev/null || true; rm -rf "$dir"' EXIT

native_key() { # kind [bits] -> $dir/<name>.zvk, public line appended to authorized_keys
    local name=$1; shift
    { read -r alg; read -r pub; read -r priv; } < <(/usr/bin/python3 "$checker" genkey "$@")
    /usr/bin/python3 "$checker" write "$alg" "$pub" "$priv" 62656e6368 3 \
        > "$dir/$name.zvk"
    chmod 600 "$dir/$name.zvk"
    /usr/bin/python3 -c 'import base64,sys; print(sys.argv[1], base64.b64encode(bytes.fromhex(sys.argv[2])).decode())' \
        "$alg" "$pub" >> "$dir/authorized_keys"
}
native_key rsa4096 rsa 4096
native_key ed25519 ed25519
for k in rsa4096:"-t rsa -b 4096" ed25519:"-t ed25519" agent:"-t ed25519"; do
    ssh-keygen -q ${k#*:} -N '' -f "$dir/ssh_${k%%:*}"
    cat "$dir/ssh_${k%%:*}.pub" >> "$dir/authorized_keys"
done
eval "$(ssh-agent -s -a "$dir/agent.sock")" > /dev/null
agent_pid=$SSH_AGENT_PID
SSH_AUTH_SOCK=$dir/agent.sock ssh-add -q "$dir/ssh_agent"

ssh-keygen -q -t ed25519 -N '' -f "$dir/hk"
fp=$(ssh-keygen -lf "$dir/hk.pub" | awk '{print $2}')
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'ListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\nUsePAM no\nStrictModes no\nAuthorizedKeysFile %s\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nForceCommand true\n' \
    "$dir/hk" "$dir/pid" "$dir/authorized_keys" > "$dir/cfg"
/usr/sbin/sshd -D -f "$dir/cfg" -p "$port" &
sshd_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done

open_frame() { # name settings...
    local out=$dir/$1.bin; shift
    /usr/bin/python3 - "$out" "$port" "$fp" "$@" <<PY
import sys
sys.path.insert(0, "$here/tests/support")
import framedriver as fd
settings = {"Protocol": "ssh", "HostName": "127.0.0.1", "PortNumber": sys.argv[2],
            "UserName": "root", "SSHManualHostKeys": sys.argv[3] + "=", "TryAgent": "0"}
settings.update(a.split("=", 1) for a in sys.argv[4:])
open(sys.argv[1], "wb").write(fd.frame(fd.OPEN, fd.settings_map(settings)))
PY
}
open_frame rsa4096 "PublicKeyFile=$dir/rsa4096.zvk"
open_frame ed25519 "PublicKeyFile=$dir/ed25519.zvk"
open_frame agent "TryAgent=1"

ssh_opts="-F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=QUIET -p $port"
for kind in rsa4096 ed25519 agent; do
    if [[ $kind == agent ]]; then
        env="SSH_AUTH_SOCK=$dir/agent.sock"
        ssh_key="-o IdentityFile=none"
    else
        env="SSH_AUTH_SOCK="
        ssh_key="-i $dir/ssh_$kind -o IdentitiesOnly=yes"
    fi
    ours="$env $build/bin/vendrel-session < <(cat $dir/$kind.bin; exec sleep 30)"
    # Both must really log in before they are timed.
    eval "$ours" | grep -qa "Access granted" || { echo "vendrel-session did not log in ($kind)" >&2; exit 1; }
    eval "$env ssh $ssh_opts $ssh_key root@127.0.0.1 true" || { echo "ssh did not log in ($kind)" >&2; exit 1; }
    echo "== $kind"
    hyperfine --shell=bash --warmup 2 --runs "$runs" --style basic \
        ${VN_BENCH_JSON:+--export-json "$VN_BENCH_JSON/$kind.json"} \
        -n vendrel "$ours > /dev/null" \
        -n ssh "$env ssh $ssh_opts $ssh_key root@127.0.0.1 true"
done
