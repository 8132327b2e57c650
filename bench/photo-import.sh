#!/usr/bin/env bash
# A slideshow of many large photos through the editor page's own calls (kd_photo_bench): the photos
# handed to the editor at once and placed on the main track, then the film exported at 720P.
#   photo-import-ms:              the import of all the photos, placing included;
#   photo-import-longest-wait-ms: the longest the window's thread served no message meanwhile;
#   photo-import-peak-mb:         the process's peak memory once they are imported;
#   photo-export-720p-ms:         the export of the film (5 s a photo at 30 fps);
#   photo-peak-mb:                the process's peak memory over the whole run.
# The photos are JPEGs of 6000 x 4000 (a camera's 24 megapixels) with fine detail, ten different
# pictures made once by the ffmpeg command and linked under KD_PHOTO_COUNT names (default 300).
# Each figure is one run, with the one-minute load average before and after it.
# usage: bench/photo-import.sh   (KD_BENCH_DIR chooses the work folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kd_photo_bench
exe="$bench_dir/bench/kd_photo_bench"
count=${KD_PHOTO_COUNT:-300}
work=${KD_BENCH_DIR:-$bench_dir/photo-work}
mkdir -p "$work"

for i in $(seq 0 9); do
  base="$work/base-$i.jpg"
  [ -f "$base" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000:rate=1" \
    -vf "select=eq(n\,$i),noise=alls=12:allf=t" -frames:v 1 -q:v 3 "$base"
done
photos="$work/photos-$count"
if [ ! -d "$photos" ]; then
  mkdir -p "$photos.part"
  for n in $(seq 1 "$count"); do
    ln -f "$work/base-$((n % 10)).jpg" "$photos.part/photo-$(printf %04d "$n").jpg"
  done
  mv "$photos.part" "$photos"
fi

export QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime HOME=$runtime XDG_CONFIG_HOME=$runtime/config XDG_DATA_HOME=$runtime/data

load() { cut -d' ' -f1 /proc/loadavg; }
before=$(load)
out=$("$exe" "$photos" "$runtime/film.mp4")
after=$(load)
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
if [ "$(value export-ok)" != 1 ]; then
  echo "photo-import.sh: the export failed" >&2
  echo "$out" >&2
  exit 1
fi
printf 'figure photo-import-ms %s ms (%s photos, load %s-%s)\n' "$(value import-ms)" "$count" "$before" "$after"
printf 'figure photo-import-longest-wait-ms %s ms (load %s-%s)\n' "$(value import-longest-wait-ms)" "$before" "$after"
printf 'figure photo-import-peak-mb %s MB (load %s-%s)\n' "$(value import-peak-mb)" "$before" "$after"
printf 'figure photo-export-720p-ms %s ms (%s frames, load %s-%s)\n' "$(value export-ms)" "$(value frames)" "$before" "$after"
printf 'figure photo-peak-mb %s MB (load %s-%s)\n' "$(value peak-mb)" "$before" "$after"
