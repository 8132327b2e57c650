#!/usr/bin/env bash
# The editor page painted at 1920 x 1080 for a project of 300 main clips, 17 overlay tracks of 20
# items and 200 texts with thumbnails and waveforms cached (median of 40 paints; the zoomed-in view
# with waveforms is the figure, the fitted view is printed beside it). The preview under a playhead
# drag has its own script, scrub.sh.
# Prints `figure editor-paint-ms` and `figure editor-paint-fit-ms`.
# usage: bench/editor-paint.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_editor_paint

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
out=$("$bench_dir/bench/kd_editor_paint")
value() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
printf 'figure editor-paint-ms %s ms\n' "$(value paint-zoomed-ms)"
printf 'figure editor-paint-fit-ms %s ms\n' "$(value paint-fit-ms)"
