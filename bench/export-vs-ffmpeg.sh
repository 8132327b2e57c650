#!/usr/bin/env bash
# Speed of the MP4 export against the ffmpeg command line doing the same encode: the same source,
# size, frame rate, video bit rate, x264 preset, profile and keyframe interval, AAC at 128 kbit/s,
# 48 kHz stereo, and the same cores. Prints the times and
#   ratio export-vs-ffmpeg <ffmpeg seconds / export seconds>   (above 1: the export is faster)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_LONG="${KD_BENCH_SECONDS:-20}"
RUNS="${KD_BENCH_RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$ROOT/bench/common.sh"
bench_build kd_export_bench
BENCH="$bench_dir/render/kd_export_bench"

# A 1280x720, 30 fps source with moving pictures and sound, encoded near-losslessly.
ffmpeg -y -loglevel error -f lavfi -i "testsrc2=s=1280x720:r=30:d=$SECONDS_LONG" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$SECONDS_LONG" \
  -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$WORK/source.mp4"

best_ours=""
best_theirs=""
for run in $(seq "$RUNS"); do
  read -r W H NUM DEN RATE MS < <("$BENCH" "$WORK/source.mp4" "$WORK/ours.mp4")
  ours=$(awk -v ms="$MS" 'BEGIN { printf "%.3f", ms / 1000 }')
  GOP=$(( 2 * NUM / DEN ))
  start=$(date +%s.%N)
  ffmpeg -y -loglevel error -threads 0 -i "$WORK/source.mp4" \
    -vf "scale=${W}:${H}" -r "${NUM}/${DEN}" -c:v libx264 -preset veryfast -profile:v high -b:v "$RATE" -g "$GOP" \
    -threads 0 -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -c:a aac -b:a 128k -ar 48000 -ac 2 "$WORK/theirs.mp4"
  end=$(date +%s.%N)
  theirs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  echo "run $run: export ${ours} s, ffmpeg ${theirs} s (${W}x${H} ${NUM}/${DEN} ${RATE} bit/s)"
  best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (a == "" || b < a) ? b : a }')
  best_theirs=$(awk -v a="$best_theirs" -v b="$theirs" 'BEGIN { print (a == "" || b < a) ? b : a }')
done

frames=$(( SECONDS_LONG * 30 ))
echo "figure export-seconds $best_ours s"
echo "figure ffmpeg-seconds $best_theirs s"
awk -v f="$frames" -v s="$best_ours" 'BEGIN { printf "figure export-fps %.1f fps\n", f / s }'
awk -v a="$best_theirs" -v b="$best_ours" 'BEGIN { printf "ratio export-vs-ffmpeg %.2f\n", a / b }'
