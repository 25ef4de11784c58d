#!/bin/sh
# The SSH-2 framer sealing and opening 16 KiB payloads (bpp_bench) beside
# `openssl speed -evp` for the same cipher and HMAC on 16 KiB blocks, in one
# run. OpenSSL does only the primitives; its "both" column is the time of
# the cipher plus the MAC (1 / (1/cipher + 1/mac)), what a framer built on
# it could at best reach.
# Usage: bench/bpp_vs_openssl.sh [build/default/bin | path/to/bpp_bench]
set -eu
BENCH=${1:-build/default/bin}
[ -d "$BENCH" ] && BENCH=$BENCH/bpp_bench
SECONDS_EACH=${SECONDS_EACH:-1} # whole seconds: openssl speed takes no fractions

ours=$("$BENCH" --benchmark_min_time="${SECONDS_EACH}" --benchmark_format=csv 2>/dev/null)

ossl() { # prints bytes/s of openssl speed -evp (or -hmac) on 16 KiB
    openssl speed "$@" -bytes 16384 -seconds "$SECONDS_EACH" -mr 2>/dev/null |
        awk -F: '/^\+F:/ { print $4 }'
}

printf '%-30s %10s %10s %10s %10s %10s %8s\n' row 'seal MB/s' 'open MB/s' 'ossl ciph' \
    'ossl mac' 'ossl both' 'ratio'
for entry in aes128-ctr/hmac-sha2-256:aes-128-ctr:sha256 \
            aes256-ctr/hmac-sha2-256-etm:aes-256-ctr:sha256 \
            aes256-ctr/hmac-sha2-512-etm:aes-256-ctr:sha512 \
            aes256-cbc/hmac-sha1:aes-256-cbc:sha1 \
            aes128-gcm:aes-128-gcm: \
            aes256-gcm:aes-256-gcm:; do
    row=${entry%%:*}
    rest=${entry#*:}
    cipher=${rest%%:*}
    mac=${rest#*:}
    seal=$(printf '%s\n' "$ours" | awk -F, -v n="\"bpp_seal/$row\"" '$1 == n { print $6 }')
    open=$(printf '%s\n' "$ours" | awk -F, -v n="\"bpp_open/$row\"" '$1 == n { print $6 }')
    c=$(ossl -evp "$cipher")
    if [ -n "$mac" ]; then m=$(ossl -hmac "$mac"); else m=0; fi
    awk -v r="$row" -v s="$seal" -v o="$open" -v c="$c" -v m="$m" 'BEGIN {
        both = (m > 0) ? 1 / (1 / c + 1 / m) : c
        printf "%-30s %10.1f %10.1f %10.1f %10s %10.1f %8.2f\n", r, s / 1e6, o / 1e6, c / 1e6,
            (m > 0) ? sprintf("%.1f", m / 1e6) : "-", both / 1e6, both / s }'
done
echo "ratio = openssl both / our seal (1.00 = as fast as OpenSSL's primitives alone)"
