#!/usr/bin/env bash
# Time of every rendering kernel and of the whole per-clip chain per 1080p and 2160p frame
# (Google Benchmark, release build, all cores unless the case says one thread).
# Prints `figure render-<case>-<lines>p <milliseconds> ms`.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_render_kernels

export QT_QPA_PLATFORM=offscreen
"$bench_dir/bench/kd_render_kernels" --benchmark_format=csv --benchmark_min_time=0.3 "$@" 2>/dev/null |
  awk -F, '/^"BM_/ {
    name = $1; gsub(/"/, "", name); sub(/^BM_/, "", name); sub(/\/real_time$/, "", name)
    n = split(name, part, "/"); kase = part[1]; gsub(/_/, "-", kase)
    printf "figure render-%s-%sp %.2f ms\n", kase, part[2], $3
  }'
