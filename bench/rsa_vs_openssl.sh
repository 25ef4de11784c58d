#!/bin/sh
# RSA-2048 and RSA-4096 signatures and verifications per second: ours
# (rsa_bench: "rsa-sha2-256" sign and verify) beside `openssl speed rsa2048
# rsa4096`, measured in one run. Both rates are per second of the process's
# own processor time (what `openssl speed` reports unless given -elapsed),
# so that waiting for a processor on a loaded machine counts for neither.
# Usage: bench/rsa_vs_openssl.sh [build/default/bin | path/to/rsa_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH=$BENCH/rsa_bench
SECONDS_EACH=${SECONDS_EACH:-2}

ours=$("$BENCH" --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null)
ossl=$(openssl speed -seconds "$SECONDS_EACH" -mr rsa2048 rsa4096 2>/dev/null)

rate() { # benchmark name -> operations per second
    printf '%s\n' "$ours" | awk -F, -v n="\"$1\"" '$1 == n { print 1e9 / ($4 * ($5 == "ms" ? 1e6 : $5 == "us" ? 1e3 : 1)) }'
}

printf '%-8s %-7s %12s %12s %8s\n' key op 'ours/s' 'openssl/s' ratio
for bits in 2048 4096; do
    # -mr lines: +F2:index:bits:signs per second:verifications per second
    line=$(printf '%s\n' "$ossl" | awk -F: -v b="$bits" '/^\+F2:/ && $3 == b')
    ossl_sign=$(printf '%s\n' "$line" | awk -F: '{ print $4 }')
    ossl_verify=$(printf '%s\n' "$line" | awk -F: '{ print $5 }')
    for op in sign verify; do
        if [ "$op" = sign ]; then
            o=$(rate "rsa_sign/$bits"); s=$ossl_sign
        else
            o=$(rate "rsa_verify_sig/$bits"); s=$ossl_verify
        fi
        awk -v b="$bits" -v op="$op" -v o="$o" -v s="$s" 'BEGIN {
            printf "%-8s %-7s %12.1f %12.1f %8.2f\n", "rsa" b, op, o, s, s / o }'
    done
done
echo "ratio = openssl / ours (1.00 = as fast as OpenSSL; above 1 = OpenSSL faster)"
