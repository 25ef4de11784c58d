#!/bin/sh
# X25519 and P-256 ECDH operations per second, ours (kex_bench: key pair
# plus shared secret, i.e. one side's share of an exchange) beside
# `openssl speed ecdhx25519 ecdhp256` (OpenSSL's op is the shared secret
# alone, so the ratio flatters OpenSSL by about a factor of two; the
# "shared secret alone" lines set like against like), and the time of one
# side of a group 16 and group 18 exchange with full-size
# exponents.
# Usage: bench/kex_vs_openssl.sh [build/default/bin | path/to/kex_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH=$BENCH/kex_bench
SECONDS_EACH=${SECONDS_EACH:-2}

ours=$("$BENCH" --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null)
ossl=$(openssl speed -seconds "$SECONDS_EACH" ecdhx25519 ecdhp256 2>/dev/null)

field() { printf '%s\n' "$ours" | awk -F, -v n="\"$1\"" '$1 == n { print $3 }'; }

# ecdh_rows <benchmark> <awk format>: one line per curve, the format given
# the curve, our op/s, OpenSSL's and OpenSSL's / ours.
ecdh_rows() {
    for pair in x25519:X25519 p256:nistp256; do
        ours_name=${pair%%:*}
        ossl_name=${pair#*:}
        ns=$(field "$1/$ours_name")
        ossl_ops=$(printf '%s\n' "$ossl" | awk -v n="($ossl_name)" '$0 ~ n && /op\/s|ecdh/ { v = $NF } END { print v }')
        awk -v c="$ours_name" -v ns="$ns" -v o="$ossl_ops" -v f="$2" 'BEGIN {
            printf f "\n", c, 1e9 / ns, o, o / (1e9 / ns) }'
    done
}

printf '%-8s %14s %14s %8s\n' curve 'ours ops/s' 'openssl ops/s' ratio
ecdh_rows BM_ecdh '%-8s %14.0f %14.0f %8.2f'
echo "ratio = openssl / ours (above 1 = OpenSSL faster)"
ecdh_rows BM_ecdh_secret '%s shared secret alone, as OpenSSL times it: ours %.0f op/s, openssl %.0f op/s, ratio %.2f'
for g in group16 group18; do
    ms=$(field "BM_dh/$g")
    printf 'DH %s, one side (e and K, full-size exponent): %.1f ms\n' "$g" "$ms"
done
