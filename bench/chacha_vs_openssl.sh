#!/bin/sh
# ChaCha20-Poly1305 throughput on 32 KiB packets: ours (chacha_bench, the
# whole SSH packet: length field, payload, tag) beside
# `openssl speed -evp chacha20-poly1305` in one run.
# Usage: bench/chacha_vs_openssl.sh [build/default/bin | path/to/chacha_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH="$BENCH/chacha_bench"
SECONDS_EACH=${SECONDS_EACH:-2}

ours_bps=$("$BENCH" --benchmark_filter='^ccp_packets/chacha20_poly1305$' \
    --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"ccp_packets/chacha20_poly1305\"" { print $6 }')
ossl_bps=$(openssl speed -evp chacha20-poly1305 -bytes 32768 -seconds "$SECONDS_EACH" -mr \
    2>/dev/null | awk -F: '/^\+F:/ { print $4 }')

printf '%-18s %12s %12s %8s\n' cipher 'ours MB/s' 'openssl MB/s' 'ours/ossl'
awk -v o="$ours_bps" -v s="$ossl_bps" 'BEGIN {
    printf "%-18s %12.1f %12.1f %8.2f\n", "chacha20-poly1305", o / 1e6, s / 1e6, o / s }'
echo "ours/ossl: 1.00 = as fast as OpenSSL (goal: 0.50 or more)"
