#!/usr/bin/env bash
# secret_service_env.sh COMMAND [ARGS...]: runs COMMAND inside a private
# D-Bus session bus that has a Secret Service: gnome-keyring-daemon with its
# "login" keyring created and unlocked by this run's test password (handed
# on its standard input, never on a command line). The keyring lives in
# private folders: under CTest the test's own HOME/XDG folders in
# build/<preset>/test-state/<test>/, otherwise a temporary HOME that is
# removed afterwards. Exits with COMMAND's status; the daemon and the bus
# end with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 1 ]] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for tool in dbus-run-session gnome-keyring-daemon gdbus; do
  command -v "$tool" >/dev/null || { echo "secret_service_env: needs $tool" >&2; exit 1; }
done

if [[ -z "${__VN_SECRET_SERVICE_INNER:-}" ]]; then
  scratch=
  if [[ -n "${VN_TEST_STATE:-}" ]]; then
    base=$VN_TEST_STATE/secret-service
  else
    scratch=$(mktemp -d /tmp/vendrel-keyring-XXXXXX)
    base=$scratch
  fi
  # Only folders of this test are used: CTest's private ones when they are
  # under the test's state folder, otherwise fresh ones.
  private() { [[ -n "${VN_TEST_STATE:-}" && -n "$1" && "$1" == "$VN_TEST_STATE"/* ]]; }
  private "${HOME:-}" || export HOME=$base/home
  private "${XDG_DATA_HOME:-}" || export XDG_DATA_HOME=$HOME/.local/share
  private "${XDG_CONFIG_HOME:-}" || export XDG_CONFIG_HOME=$HOME/.config
  private "${XDG_CACHE_HOME:-}" || export XDG_CACHE_HOME=$HOME/.cache
  private "${XDG_RUNTIME_DIR:-}" || export XDG_RUNTIME_DIR=$base/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # A keyring left by an earlier run was made with that run's password.
  rm -rf "$XDG_DATA_HOME/keyrings"
  status=0
  __VN_SECRET_SERVICE_INNER=1 dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) \
    || status=$?
  [[ -z "$scratch" ]] || rm -rf "$scratch"
  exit $status
fi

unset __VN_SECRET_SERVICE_INNER
daemon_log=$XDG_RUNTIME_DIR/gnome-keyring.log
/usr/bin/python3 "$here/test_secrets.py" get keyring \
  | gnome-keyring-daemon --foreground --unlock --components=secrets >"$daemon_log" 2>&1 &
daemon=$!
stop_daemon() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
trap stop_daemon EXIT
if ! gdbus wait --session --timeout 30 org.freedesktop.secrets; then
  echo "secret_service_env: the Secret Service did not appear on the bus" >&2
  cat "$daemon_log" >&2
  exit 1
fi
status=0
"$@" || status=$?
exit $status
