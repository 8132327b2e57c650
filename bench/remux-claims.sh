#!/usr/bin/env bash
# What kordane-remux spends on files whose headers claim more than they hold. A 6 KB file of one
# picture and ten seconds of quiet AAC, the picture lasting 2^K ms (every header agreeing), joined
# with itself: the second piece's sound follows 2^K ms of silence. Up to what silence may add to an
# output (64 MiB here) the join is done, and its time follows the bytes it writes; past it the join
# is refused at once. Then files of N one-byte pictures in one chunk, their bytes sparse: inspected
# and joined with themselves, done within the run's memory ceiling or refused before the records
# are made. Each run prints its JSON line (cut short), exit code, peak memory and time. Not a test.
#   usage: bench/remux-claims.sh   (KD_BENCH_DIR chooses the work folder)
# Goals: every run under 1 GiB and ending with its JSON line; seconds per MB written about the
# same for every accepted join; the refusals in well under a second.
set -euo pipefail
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
load() { cut -d' ' -f1-3 /proc/loadavg; }

# measure NAME COMMAND...: the line, the exit code, the peak resident size and the wall time.
measure() {
  local name=$1 line code kib seconds
  shift
  set +e
  line=$(/usr/bin/time -f '%M %e' -o "$work/claims-time.txt" "$@")
  code=$?
  set -e
  read -r kib seconds < <(tail -n 1 "$work/claims-time.txt")
  remux_settle
  echo "run $name: ${line:0:240}"
  echo "figure remux-claims-$name-exit $code count"
  echo "figure remux-claims-$name-peak-mib $(awk -v k="$kib" 'BEGIN {printf "%.1f", k / 1024}') MiB (load $(load))"
  echo "figure remux-claims-$name-s $seconds s (load $(load))"
  out_bytes=$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d.get("outBytes", 0))' "$line" 2>/dev/null || echo 0)
  if [ "$out_bytes" -gt 0 ]; then
    echo "figure remux-claims-$name-out-mb $(awk -v b="$out_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB"
    echo "figure remux-claims-$name-s-per-mb $(awk -v b="$out_bytes" -v s="$seconds" 'BEGIN {printf "%.4f", s / (b / 1e6)}') s"
  fi
}

source_clip="$work/claims-still-source.mov"
if [ ! -f "$source_clip" ]; then
  ffmpeg -v error -y -f lavfi -i color=c=black:size=64x48:rate=1:d=1 -f lavfi -i anullsrc=r=44100:cl=stereo \
    -t 9.98 -c:v libx264 -c:a aac -video_track_timescale 1000 "$source_clip"
fi
for k in 20 22 24 26 27 28 31; do
  still="$work/claims-still-2e$k.mov"
  python3 "$remux_tables" still "$source_clip" "$still" $((1 << k))
  measure "still-2e$k-concat" "$remux_exe" concat --ins "$still|$still" --out "$work/claims-out.mov" --overwrite 1
  rm -f "$work/claims-out.mov"
done

for n in 5000000 50000000; do
  many="$work/claims-$n-samples.mp4"
  [ -f "$many" ] || python3 "$remux_tables" sparse "$many" "$n"
  measure "$n-samples-inspect" "$remux_exe" inspect --in "$many"
  measure "$n-samples-concat" "$remux_exe" concat --ins "$many|$many" --out "$work/claims-out.mp4" --overwrite 1
  rm -f "$work/claims-out.mp4"
done
rm -f "$work/claims-time.txt"
