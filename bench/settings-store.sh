#!/usr/bin/env bash
# A value read from the settings store whose file holds one long section, at 64 KiB and 256 KiB
# (release build, median of 15 runs each): right after the file was replaced, which parses it, and
# from an unchanged file (the mean of 1,000 reads). Prints
#   figure settings-changed-read-64k-ms <ms> ms    figure settings-read-64k-us <us> us
# and the same at 256k, each with the load average, the parses in 1,000 reads of an unchanged file
# (figure settings-read-64k-parses, 0 when a file is parsed once per change), and the ratio of the
# two sizes' parsing reads (4 when the cost grows linearly with the file).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_settings_store_bench
out=$("$bench_dir/bench/kd_settings_store_bench")
load() { cut -d' ' -f1-3 /proc/loadavg; }
value() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
for size in 64k 256k; do
  echo "figure settings-changed-read-$size-ms $(value settings-changed-read-$size-ms) ms (load $(load))"
  echo "figure settings-read-$size-us $(value settings-read-$size-us) us (load $(load))"
  echo "figure settings-read-$size-parses $(value settings-read-$size-parses) (load $(load))"
done
awk -v a="$(value settings-changed-read-64k-ms)" -v b="$(value settings-changed-read-256k-ms)" \
  'BEGIN {printf "ratio settings-changed-read-256k-vs-64k %.2f\n", b / a}'
