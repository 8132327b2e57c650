#!/usr/bin/env bash
# One 3 MB caption: its SubRip import (hook refresh of the preview included), the first draw of
# the text into a 1080p picture (many lines, and one line of the same size), a redraw, and one
# paint of the editor page that shows it. Single runs, each beside the load average.
# Prints `figure long-caption-<case>-ms <milliseconds> ms` and `figure long-caption-import-made`.
# usage: bench/long-caption.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_long_caption
work=${KD_BENCH_DIR:-$bench_dir/long-caption-work}
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
echo "figure load-average-start $(cut -d' ' -f1 /proc/loadavg) count"
"$bench_dir/bench/kd_long_caption" "$work" | while read -r name value; do
  case "$name" in
    import-made) echo "figure long-caption-import-made $value count" ;;
    *-ms) echo "figure long-caption-${name%-ms}-ms $value ms (load $(cut -d' ' -f1 /proc/loadavg))" ;;
  esac
done
echo "figure load-average-end $(cut -d' ' -f1 /proc/loadavg) count"
