#!/usr/bin/env bash
# The preview while the playhead is dragged over a 1080p H.264 clip (30 fps, a key frame every 2 s)
# and after it comes to rest, through the calls the editor page makes (kd_scrub_bench). Each figure
# is the median over the runs of each run's median step:
#   scrub-frame-forward-ms / scrub-frame-backward-ms: one drag step of 0.1 s forward / backward;
#   scrub-frame-jump-ms: one drag step to a far part of the clip;
#   scrub-exact-ms: from the release of a drag until the exact frame is shown, the refinement
#   timer's 40 ms waits included.
# Beside each figure: the one-minute load average before the first run and after the last.
# usage: bench/scrub.sh   (KD_BENCH_DIR chooses the work folder, KD_SCRUB_RUNS the runs, default 5)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_scrub_bench
work=${KD_BENCH_DIR:-$bench_dir/scrub-work}
runs=${KD_SCRUB_RUNS:-5}
mkdir -p "$work"
clip="$work/scrub-1080p.mp4"
bench_clip_1080p "$clip"

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
load_start=$(cut -d' ' -f1 /proc/loadavg)
out=$(for _ in $(seq "$runs"); do "$bench_dir/bench/kd_scrub_bench" "$clip"; done)
load="load $load_start-$(cut -d' ' -f1 /proc/loadavg)"
median() {
  echo "$out" | awk -v k="$1" '$1 == k { print $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf 'figure scrub-frame-forward-ms %s ms (%s)\n' "$(median forward-ms)" "$load"
printf 'figure scrub-frame-backward-ms %s ms (%s)\n' "$(median backward-ms)" "$load"
printf 'figure scrub-frame-jump-ms %s ms (%s)\n' "$(median jump-ms)" "$load"
printf 'figure scrub-exact-ms %s ms (%s)\n' "$(median exact-ms)" "$load"
missed=$(echo "$out" | awk '$1 == "exact-missed" { n += $2 } END { print n + 0 }')
if [ "$missed" -gt 0 ]; then
  echo "scrub.sh: $missed stops never reached their exact frame" >&2
  exit 1
fi
