#!/usr/bin/env bash
# bench/monitor_soak.sh [BIN [SESSIONS MINUTES SERVERS RESTART_SECS]]: the
# monitor soak (monitor_soak.cpp) in a private keyring and private folders
# (tests/support/secret_service_env.sh makes both). Defaults: 50 sessions,
# 10 minutes, 5 sshd, one restarted every 60 s. Needs root (a throwaway
# sshd user).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/bin}
shift || true
[[ -x "$bin/monitor_soak" ]] || { echo "monitor_soak not built in $bin" >&2; exit 0; }
scratch=$(mktemp -d /tmp/vendrel-monitor-soak-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# One salt for the run's test secrets (the peers' user and our keyring).
export VN_TEST_STATE=$scratch/run/soak
export HOME=$VN_TEST_STATE/home XDG_DATA_HOME=$VN_TEST_STATE/data XDG_CONFIG_HOME=$VN_TEST_STATE/config \
  XDG_CACHE_HOME=$VN_TEST_STATE/cache XDG_RUNTIME_DIR=$VN_TEST_STATE/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VENDREL_HELPER_DIR=$bin QT_QPA_PLATFORM=offscreen
"$here/../tests/support/secret_service_env.sh" "$bin/monitor_soak" "$@"
