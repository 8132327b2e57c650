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
#
# The floor: x264 alone encoding the same frames with the same settings and threads, fed from raw
# YUV that was decoded (and, for the overlay case, drawn on) beforehand and held in memory
# (/dev/shm), without sound: ratio <case>-vs-encode-only = encode-only time / export time (1: the
# export costs no more than its encoder). Every run times the three sides one after another, so a
# change of load reaches all of them; the load average is printed beside each run and figure.
# Where x264 finds AVX-512 (which the writer leaves out, as both ffmpeg sides here do), the floor is
# also timed with it: ratio <case>-without-avx512-vs-with = that time / the floor's (1: no cost).
# figure export-1080p-peak-rss-mb and figure ffmpeg-1080p-peak-rss-mb: the largest resident size of
# each process over the 1080p runs (/usr/bin/time -f %M).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_LONG="${KD_BENCH_SECONDS:-20}"
RUNS="${KD_BENCH_RUNS:-3}"
WORK="$(mktemp -d)"
RAW_DIR="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$WORK" "$RAW_DIR"' EXIT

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

load() { cut -d' ' -f1 /proc/loadavg; }
# timed COMMAND...: runs it under /usr/bin/time; prints "seconds peak-kB" on the last line after
# the command's own output.
timed() {
  local start end rss
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$WORK/rss" "$@" || return
  end=$(date +%s.%N)
  rss=$(tail -1 "$WORK/rss")
  echo "$(seconds_of "$start" "$end") $rss"
}
# x264's instruction sets as the export's writer gives them: all that x264 finds on this processor
# but AVX-512 (whose macroblock-tree routines read memory nothing wrote); "auto" where x264 finds no
# AVX-512 or cannot be asked.
x264_asm() {
  local library
  library=$(ldconfig -p | grep -o '/[^ ]*/libx264\.so\.[0-9]*$' | head -1)
  python3 - "$library" <<'PY' 2>/dev/null || echo auto
import ctypes, sys
flags = ctypes.CDLL(sys.argv[1]).x264_cpu_detect()
print(flags & ~(1 << 16) if flags & (1 << 16) else "auto")
PY
}
X264_ASM=$(x264_asm)
echo "x264 instruction sets: $X264_ASM"
# x264_args NUM DEN RATE: the encoder settings both ffmpeg runs share with the export's writer
# (its lookahead in the encoding thread and its instruction sets included, which keep the coded
# bytes the same every run).
x264_args() {
  echo "-r $1/$2 -c:v libx264 -preset veryfast -profile:v high -b:v $3 -g $(( 2 * $1 / $2 )) -threads 0" \
    "-x264-params sync-lookahead=0:asm=$X264_ASM" \
    "-pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709"
}

# compare NAME SOURCE [overlay]: best of RUNS for each side; leaves ours.mp4 and theirs.mp4.
compare() {
  local name=$1 source=$2 mode=${3:-}
  local best_ours="" best_theirs="" best_floor="" best_floor512="" peak_ours=0 peak_theirs=0 raw=""
  local run out W H NUM DEN RATE MS caption filter timing ours theirs floor floor512="" rss_ours rss_theirs
  for run in $(seq "$RUNS"); do
    # The export's own time, from the job's start to its file (the bench has opened and probed
    # the source and measured its motion before, as the editor does at import).
    out=$(timed "$BENCH" "$source" "$WORK/ours.mp4" $mode)
    read -r W H NUM DEN RATE MS <<<"$(echo "$out" | head -1)"
    read -r _ rss_ours <<<"$(echo "$out" | tail -1)"
    ours=$(awk -v ms="$MS" 'BEGIN { printf "%.3f", ms / 1000 }')
    if [ -z "$raw" ]; then
      filter="scale=${W}:${H}"
      if [ -n "$mode" ]; then
        # The caption at the bottom centre and a box of the sticker's size at its place.
        caption=$(echo "$out" | sed -n 2p)
        local size=$(( H / 5 ))
        filter="$filter,drawtext=text='$caption':fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc:fontsize=$(( H * 54 / 1080 + 20 )):fontcolor=white:borderw=3:x=(w-text_w)/2:y=h*0.82-text_h/2"
        filter="$filter,drawbox=x=w*0.8-$(( size / 2 )):y=h*0.25-$(( size / 2 )):w=$size:h=$size:color=yellow@0.9:t=fill"
      fi
      # The frames the encoder gets, decoded (and drawn on) once, in memory.
      raw="$RAW_DIR/$name.yuv"
      ffmpeg -nostdin -y -loglevel error -threads 0 -i "$source" -vf "$filter" -r "${NUM}/${DEN}" \
        -pix_fmt yuv420p -an -f rawvideo "$raw"
    fi
    # shellcheck disable=SC2046 # the encoder settings are separate words
    timing=$(timed ffmpeg -nostdin -y -loglevel error -threads 0 -i "$source" -vf "$filter" \
      $(x264_args "$NUM" "$DEN" "$RATE") -c:a aac -b:a 128k -ar 48000 -ac 2 "$WORK/theirs.mp4")
    read -r theirs rss_theirs <<<"$timing"
    # shellcheck disable=SC2046
    timing=$(timed ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt yuv420p -s "${W}x${H}" \
      -framerate "${NUM}/${DEN}" -i "$raw" $(x264_args "$NUM" "$DEN" "$RATE") -an "$WORK/floor.mp4")
    read -r floor _ <<<"$timing"
    # What leaving out x264's AVX-512 costs: the same encode with every instruction set it finds.
    if [ "$X264_ASM" != auto ]; then
      # shellcheck disable=SC2046
      timing=$(timed ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt yuv420p -s "${W}x${H}" \
        -framerate "${NUM}/${DEN}" -i "$raw" $(x264_args "$NUM" "$DEN" "$RATE" | sed 's/:asm=[0-9]*//') -an \
        "$WORK/floor-avx512.mp4")
      read -r floor512 _ <<<"$timing"
      best_floor512=$(smaller "$best_floor512" "$floor512")
    fi
    echo "$name run $run: export ${ours} s, ffmpeg ${theirs} s, encode-only ${floor} s" \
      "${floor512:+(with AVX-512 ${floor512} s)}, load $(load) (${W}x${H} ${NUM}/${DEN} ${RATE} bit/s)"
    best_ours=$(smaller "$best_ours" "$ours")
    best_theirs=$(smaller "$best_theirs" "$theirs")
    best_floor=$(smaller "$best_floor" "$floor")
    peak_ours=$(( rss_ours > peak_ours ? rss_ours : peak_ours ))
    peak_theirs=$(( rss_theirs > peak_theirs ? rss_theirs : peak_theirs ))
  done
  rm -f "$raw"
  echo "figure ${name}-load-average $(load) count"
  echo "figure ${name}-seconds $best_ours s"
  echo "figure ${name/export/ffmpeg}-seconds $best_theirs s"
  echo "figure ${name/export/encode-only}-seconds $best_floor s"
  awk -v a="$best_theirs" -v b="$best_ours" -v n="$name" 'BEGIN { printf "ratio %s-vs-ffmpeg %.2f\n", n, a / b }'
  awk -v a="$best_floor" -v b="$best_ours" -v n="$name" 'BEGIN { printf "ratio %s-vs-encode-only %.2f\n", n, a / b }'
  if [ -n "$best_floor512" ]; then
    echo "figure ${name/export/encode-only-avx512}-seconds $best_floor512 s"
    awk -v a="$best_floor512" -v b="$best_floor" -v n="${name/export/encode}" \
      'BEGIN { printf "ratio %s-without-avx512-vs-with %.2f\n", n, a / b }'
  fi
  peak_kb[$name]=$peak_ours
  peak_kb[${name/export/ffmpeg}]=$peak_theirs
}
declare -A peak_kb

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

echo "figure load-average-start $(load) count"
compare export "$WORK/source.mp4"
frames=$(( SECONDS_LONG * 30 ))
ours_psnr=$(psnr "$WORK/ours.mp4" "$WORK/source.mp4")
theirs_psnr=$(psnr "$WORK/theirs.mp4" "$WORK/source.mp4")
src_luma=$(luma "$WORK/source.mp4")
ours_luma=$(luma "$WORK/ours.mp4")
theirs_luma=$(luma "$WORK/theirs.mp4")
compare export-1080p "$WORK/source-1080p.mp4"
compare export-overlay "$WORK/source.mp4" overlay

echo "figure load-average-end $(load) count"
awk -v a="${peak_kb[export-1080p]}" -v b="${peak_kb[ffmpeg-1080p]}" 'BEGIN {
  printf "figure export-1080p-peak-rss-mb %.1f MB\nfigure ffmpeg-1080p-peak-rss-mb %.1f MB\n", a / 1024, b / 1024 }'
echo "figure export-psnr-db $ours_psnr dB"
echo "figure ffmpeg-psnr-db $theirs_psnr dB"
awk -v s="$src_luma" -v o="$ours_luma" -v t="$theirs_luma" 'BEGIN {
  printf "figure export-luma-shift %.3f levels\nfigure ffmpeg-luma-shift %.3f levels\n", o - s, t - s }'
