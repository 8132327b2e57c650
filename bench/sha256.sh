#!/usr/bin/env bash
# SHA-256 throughput of the download hasher beside `openssl speed -evp sha256` (16 KiB blocks).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_sha256_throughput

ours=$("$bench_dir/bench/kd_sha256_throughput")
# openssl prints kB/s (1000 bytes) per block size; take the 16384-byte column.
theirs_kb=$(openssl speed -evp sha256 -bytes 16384 -seconds 2 2>/dev/null | awk '/^sha256/ {v=$NF} END {sub(/k$/, "", v); print v}')
theirs=$(awk -v k="$theirs_kb" 'BEGIN {printf "%.1f", k / 1000}')
echo "figure sha256-throughput $ours MB/s"
echo "figure openssl-speed-sha256 $theirs MB/s"
awk -v o="$ours" -v t="$theirs" 'BEGIN {printf "ratio sha256-vs-openssl-speed %.2f\n", o / t}'
