#!/usr/bin/env bash
# Proof of the Secret Service fixture with secret-tool alone (run inside
# secret_service_env.sh): store, read back, clear; and the keyring file is
# the private one of this test.
set -euo pipefail
value=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf %s "$value" | secret-tool store --label="Vendrel fixture" service Vendrel account tool
got=$(secret-tool lookup service Vendrel account tool)
[[ "$got" == "$value" ]] || { echo "FAIL: secret-tool read back another value" >&2; exit 1; }
[[ -f "$XDG_DATA_HOME/keyrings/login.keyring" ]] || { echo "FAIL: no private login keyring" >&2; exit 1; }
secret-tool clear service Vendrel account tool
if secret-tool lookup service Vendrel account tool >/dev/null; then
  echo "FAIL: the item survived clear" >&2; exit 1
fi
echo "secret-tool: stored, read, cleared in $XDG_DATA_HOME/keyrings"
