#!/bin/sh
# Ed25519, Ed448, P-256, P-384 and P-521 signing and verification: ours (ecc_bench)
# beside `openssl speed` for the same algorithms, measured in one run.
# Usage: bench/ecc_vs_openssl.sh [build/default/bin | path/to/ecc_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH=$BENCH/ecc_bench
SECONDS_EACH=${SECONDS_EACH:-1}

# Rows of ecc_bench: 0 Ed25519, 1 Ed448, 2 P-256, 3 P-384, 4 P-521.
ours=$("$BENCH" --benchmark_filter='BM_(sign|verify)/[01234]$' \
    --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null)
ossl=$(openssl speed -mr -seconds "$SECONDS_EACH" ed25519 ed448 ecdsap256 ecdsap384 ecdsap521 2>/dev/null)

ours_rate() { # op row -> operations per second
    printf '%s\n' "$ours" | awk -F, -v n="\"BM_$1/$2\"" '$1 == n { printf "%.1f", 1e6 / $4 }'
}
ossl_rate() { # kind(F4 ecdsa, F6 eddsa) bits column(4 sign, 5 verify)
    printf '%s\n' "$ossl" | awk -F: -v k="+$1" -v b="$2" -v c="$3" \
        '$1 == k && $3 == b { v = ($1 == "+F6") ? $(c + 1) : $c; print v }'
}

printf '%-8s %-6s %12s %12s %8s\n' alg op 'ours op/s' 'openssl op/s' ratio
for row in "Ed25519 0 F6 253" "Ed448 1 F6 456" "P-256 2 F4 256" "P-384 3 F4 384" "P-521 4 F4 521"; do
    set -- $row
    for op in sign verify; do
        col=4; [ "$op" = verify ] && col=5
        o=$(ours_rate "$op" "$2")
        s=$(ossl_rate "$3" "$4" "$col")
        awk -v a="$1" -v op="$op" -v o="$o" -v s="$s" 'BEGIN {
            printf "%-8s %-6s %12.1f %12.1f %8.1f\n", a, op, o, s, s / o }'
    done
done
echo "ratio = openssl / ours (above 1 = OpenSSL faster)"
