#!/usr/bin/env bash
# Speed and picture quality of the MP4 export against the ffmpeg command line doing the same
# encode: the same source, size, frame rate, video bit rate, x264 preset, profile and keyframe
# interval, AAC at 128 kbit/s, 48 kHz stereo, and the same cores. Three timelines:
#   a 1280x720, 30 fps clip (KD_BENCH_SECONDS, 20 s)      ratio export-vs-ffmpeg
#   a 1920x1080, 30 fps clip of 30 s                       ratio export-1080p-vs-ffmpeg
#   the 720p clip with one caption and one sticker         ratio export-overlay-vs-ffmpeg
#     (the ffmpeg side draws the same text with drawtext and a box where the sticker is)
# Each ratio is ffmpeg's best time / the export's best time over KD_BENCH_RUNS runs (above 1: the
# export is faster). The plain 720p outputs are also measured against their source with ffmpeg's
# psnr filter (figure export-psnr-db, figure ffmpeg-psnr-db) and by their mean luma level.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_LONG="${KD_BENCH_SECONDS:-20}"
RUNS="${KD_BENCH_RUNS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$ROOT/bench/common.sh"
bench_build kd_export_bench
BENCH="$bench_dir/render/kd_export_bench"
export QT_QPA_PLATFORM=offscreen

# Sources with moving pictures and sound, encoded near-losslessly.
make_source() {  # size seconds file
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc2=s=$1:r=30:d=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
    -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$3"
}
make_source 1280x720 "$SECONDS_LONG" "$WORK/source.mp4"
make_source 1920x1080 30 "$WORK/source-1080p.mp4"

seconds_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# compare NAME SOURCE [overlay]: best of RUNS for each side; leaves ours.mp4 and theirs.mp4.
compare() {
  local name=$1 source=$2 mode=${3:-}
  local best_ours="" best_theirs="" run out W H NUM DEN RATE MS caption ours theirs start end filter
  for run in $(seq "$RUNS"); do
    out=$("$BENCH" "$source" "$WORK/ours.mp4" $mode)
    read -r W H NUM DEN RATE MS <<<"$(echo "$out" | head -1)"
    caption=$(echo "$out" | sed -n 2p)
    ours=$(awk -v ms="$MS" 'BEGIN { printf "%.3f", ms / 1000 }')
    filter="scale=${W}:${H}"
    if [ -n "$mode" ]; then
      # The caption at the bottom centre and a box of the sticker's size at its place.
      local size=$(( H / 5 ))
      filter="$filter,drawtext=text='$caption':fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc:fontsize=$(( H * 54 / 1080 + 20 )):fontcolor=white:borderw=3:x=(w-text_w)/2:y=h*0.82-text_h/2"
      filter="$filter,drawbox=x=w*0.8-$(( size / 2 )):y=h*0.25-$(( size / 2 )):w=$size:h=$size:color=yellow@0.9:t=fill"
    fi
    start=$(date +%s.%N)
    ffmpeg -nostdin -y -loglevel error -threads 0 -i "$source" \
      -vf "$filter" -r "${NUM}/${DEN}" -c:v libx264 -preset veryfast -profile:v high -b:v "$RATE" \
      -g $(( 2 * NUM / DEN )) -threads 0 -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 \
      -color_trc bt709 -c:a aac -b:a 128k -ar 48000 -ac 2 "$WORK/theirs.mp4"
    end=$(date +%s.%N)
    theirs=$(seconds_of "$start" "$end")
    echo "$name run $run: export ${ours} s, ffmpeg ${theirs} s (${W}x${H} ${NUM}/${DEN} ${RATE} bit/s)"
    best_ours=$(smaller "$best_ours" "$ours")
    best_theirs=$(smaller "$best_theirs" "$theirs")
  done
  echo "figure ${name}-seconds $best_ours s"
  echo "figure ${name/export/ffmpeg}-seconds $best_theirs s"
  awk -v a="$best_theirs" -v b="$best_ours" -v n="$name" 'BEGIN { printf "ratio %s-vs-ffmpeg %.2f\n", n, a / b }'
}

# psnr FILE SOURCE: the average PSNR of all planes, ffmpeg's psnr filter.
psnr() {
  ffmpeg -nostdin -loglevel info -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR .* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
# luma FILE: the mean luma level of every 15th frame.
luma() {
  ffmpeg -nostdin -loglevel error -i "$1" -vf "select=not(mod(n\,15)),format=gray" -f rawvideo - |
    od -An -v -tu1 -w65536 | awk '{ for (i = 1; i <= NF; ++i) { s += $i; n++ } } END { printf "%.3f", s / n }'
}

compare export "$WORK/source.mp4"
frames=$(( SECONDS_LONG * 30 ))
ours_psnr=$(psnr "$WORK/ours.mp4" "$WORK/source.mp4")
theirs_psnr=$(psnr "$WORK/theirs.mp4" "$WORK/source.mp4")
src_luma=$(luma "$WORK/source.mp4")
ours_luma=$(luma "$WORK/ours.mp4")
theirs_luma=$(luma "$WORK/theirs.mp4")
compare export-1080p "$WORK/source-1080p.mp4"
compare export-overlay "$WORK/source.mp4" overlay

echo "figure export-psnr-db $ours_psnr dB"
echo "figure ffmpeg-psnr-db $theirs_psnr dB"
awk -v s="$src_luma" -v o="$ours_luma" -v t="$theirs_luma" 'BEGIN {
  printf "figure export-luma-shift %.3f levels\nfigure ffmpeg-luma-shift %.3f levels\n", o - s, t - s }'
