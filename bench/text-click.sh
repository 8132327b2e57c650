#!/usr/bin/env bash
# A click into the inspector's text box of a long caption and the paint after it: a caption of
# 2,000 units and one of 3 MB, each read from a project file over a 1080p clip (goals: 50 ms and
# 1 s). Single runs, each beside the load average.
# Prints `figure text-click-<case>-ms <milliseconds> ms`, `figure text-click-<case>-units <units> count`
# (UTF-16 units handed to the font system) and `figure text-click-load-<case>-ms`.
# usage: bench/text-click.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_text_click
work=${KD_BENCH_DIR:-$bench_dir/text-click-work}
mkdir -p "$work"
bench_clip_1080p "$work/clip-1080p.mp4"
export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
echo "figure load-average-start $(cut -d' ' -f1 /proc/loadavg) count"
"$bench_dir/bench/kd_text_click" "$work" "$work/clip-1080p.mp4" | while read -r name value; do
  case "$name" in
    click-*-ms | load-*-ms) echo "figure text-click-${name%-ms}-ms $value ms (load $(cut -d' ' -f1 /proc/loadavg))" ;;
    click-*-units) echo "figure text-click-${name%-units}-units $value count" ;;
    click-*-typing) [ "$value" = 1 ] || echo "the ${name%-typing} click did not start typing" >&2 ;;
  esac
done
echo "figure load-average-end $(cut -d' ' -f1 /proc/loadavg) count"
