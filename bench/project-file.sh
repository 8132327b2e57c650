#!/usr/bin/env bash
# Save and load of a project of 1,000 main clips, 17 overlay tracks of 50 items and 500 texts,
# through the editor's own file code (release build, best of seven runs each). Prints
#   figure project-save-ms <ms> ms      figure project-load-ms <ms> ms
# and project-parse-ms, the reading of the file's text alone (the load also probes its video).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_project_file_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=30:duration=60" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$work/clip.mp4"
out=$("$bench_dir/bench/kd_project_file_bench" "$work/clip.mp4" "$work")
value() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
echo "figure project-bytes $(value project-bytes) bytes"
echo "figure project-save-ms $(value project-save-ms) ms"
echo "figure project-load-ms $(value project-load-ms) ms"
echo "figure project-parse-ms $(value project-parse-ms) ms"
