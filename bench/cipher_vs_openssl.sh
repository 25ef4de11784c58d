#!/bin/sh
# AES-128-GCM, AES-256-GCM, AES-256-CTR and AES-CBC decryption throughput on
# 32 KiB packets: ours (cipher_bench, selector rows, i.e. AES-NI and CLMUL
# where the processor has them) beside `openssl speed -evp` in one run.
# Usage: bench/cipher_vs_openssl.sh [build/default/bin | path/to/cipher_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH="$BENCH/cipher_bench"
SECONDS_EACH=${SECONDS_EACH:-2}

ours=$("$BENCH" --benchmark_filter='^(gcm|cipher)_packets/aes(128_gcm|256_gcm|256_ctr|128_cbc_decrypt|256_cbc_decrypt)$' \
    --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null)

printf '%-18s %12s %12s %8s\n' cipher 'ours MB/s' 'openssl MB/s' 'ours/ossl'
for row in gcm_packets/aes128_gcm:aes-128-gcm: gcm_packets/aes256_gcm:aes-256-gcm: \
    cipher_packets/aes256_ctr:aes-256-ctr: \
    cipher_packets/aes128_cbc_decrypt:aes-128-cbc:-decrypt \
    cipher_packets/aes256_cbc_decrypt:aes-256-cbc:-decrypt; do
    ours_name=${row%%:*}
    rest=${row#*:}
    ossl_name=${rest%%:*}
    ossl_flag=${rest#*:}
    ours_bps=$(printf '%s\n' "$ours" | awk -F, -v n="\"$ours_name\"" '$1 == n { print $6 }')
    # shellcheck disable=SC2086
    ossl_bps=$(openssl speed -evp "$ossl_name" $ossl_flag -bytes 32768 -seconds "$SECONDS_EACH" \
        -mr 2>/dev/null | awk -F: '/^\+F:/ { print $4 }')
    awk -v d="$ossl_name$ossl_flag" -v o="$ours_bps" -v s="$ossl_bps" 'BEGIN {
        printf "%-18s %12.1f %12.1f %8.2f\n", d, o / 1e6, s / 1e6, o / s }'
done
echo "ours/ossl: 1.00 = as fast as OpenSSL (goal for GCM and CTR: 0.50 or more)"
