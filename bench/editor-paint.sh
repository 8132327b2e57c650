#!/usr/bin/env bash
# The editor page painted at 1920 x 1080 for a project of 300 main clips, 17 overlay tracks of 20
# items and 200 texts with thumbnails and waveforms cached (median of 40 paints; the zoomed-in view
# with waveforms is the figure, the fitted view is printed beside it); then the editor's resident
# size after playing the large project over a 1080p clip for 5 s (and its peak), with the load
# average. The preview under a playhead drag has its own script, scrub.sh.
# Prints `figure editor-paint-ms`, `figure editor-paint-fit-ms`, `figure editor-play-rss-mb`,
# `figure editor-play-peak-rss-mb` and `figure editor-load-average`.
# usage: bench/editor-paint.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_editor_paint
work=${KD_BENCH_DIR:-$bench_dir/editor-work}
mkdir -p "$work"
clip="$work/play-1080p.mp4"
bench_clip_1080p "$clip"

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
out=$("$bench_dir/bench/kd_editor_paint" "$clip")
value() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
printf 'figure editor-paint-ms %s ms\n' "$(value paint-zoomed-ms)"
printf 'figure editor-paint-fit-ms %s ms\n' "$(value paint-fit-ms)"
printf 'figure editor-play-rss-mb %s MB\n' "$(value play-rss-mb)"
printf 'figure editor-play-peak-rss-mb %s MB\n' "$(value play-peak-rss-mb)"
printf 'figure editor-load-average %s count\n' "$(cut -d' ' -f1 /proc/loadavg)"
