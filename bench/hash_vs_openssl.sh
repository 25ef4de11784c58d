#!/bin/sh
# SHA-256, SHA-1, SHA-512 and SHA3-256 throughput on 16 KiB blocks: ours
# (hash_bench, selector rows, i.e. SHA-NI or the vector schedule where the
# processor has them) beside `openssl speed -evp` for the same digests, each
# digest's pair measured back to back so a change of load on a shared
# machine falls on both figures alike.
# Usage: bench/hash_vs_openssl.sh [build/default/bin | path/to/hash_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH=$BENCH/hash_bench
SECONDS_EACH=${SECONDS_EACH:-2}

printf '%-10s %12s %12s %8s\n' digest 'ours MB/s' 'openssl MB/s' ratio
for pair in sha256:sha256 sha1:sha1 sha512:sha512 sha3_256:sha3-256; do
    ours_name=${pair%%:*}
    ossl_name=${pair#*:}
    ours_bps=$("$BENCH" --benchmark_filter="hash_blocks/$ours_name/16384\$" \
        --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null |
        awk -F, -v n="\"hash_blocks/$ours_name/16384\"" '$1 == n { print $6 }')
    ossl_bps=$(openssl speed -evp "$ossl_name" -bytes 16384 -seconds "$SECONDS_EACH" -mr 2>/dev/null |
        awk -F: '/^\+F:/ { print $4 }')
    awk -v d="$ours_name" -v o="$ours_bps" -v s="$ossl_bps" 'BEGIN {
        printf "%-10s %12.1f %12.1f %8.2f\n", d, o / 1e6, s / 1e6, s / o }'
done
echo "ratio = openssl / ours (1.00 = as fast as OpenSSL; above 1 = OpenSSL faster)"
