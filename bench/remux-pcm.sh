#!/usr/bin/env bash
# Memory and speed of kordane-remux on long plain PCM: a 30-minute 48 kHz stereo PCM .mov with a
# small picture track (as cameras write them), inspected, trimmed and joined with itself. Peak
# memory is the largest resident size of the run; time is compared with cp && sync of the same
# bytes (our output is on the disk before it replaces the target). Then two minutes of the same
# sound stored one sample a chunk, as some writers store PCM (tools/mp4_tables.py makes it from
# ffmpeg's chunking), joined with itself. Not a test.
#   usage: bench/remux-pcm.sh [RUNS]   (KD_BENCH_DIR chooses the work folder)
# Goals: every peak under 256 MiB; every time within 1.5 times cp && sync (ratio at least 0.667);
# the file of one sample a chunk joined under 64 MiB, to the same bytes as its ffmpeg chunking.
# Prints: figure <name> <value> <unit> and ratio <name> <value> (peer time / our time; above 1
# means we are faster), each measurement followed by the load average it met.
set -euo pipefail
runs=${1:-5}
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
pcm="$work/pcm-30min.mov"
if [ ! -f "$pcm" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" \
    -f lavfi -i "anoisesrc=sample_rate=48000:amplitude=0.3,aformat=channel_layouts=stereo" -t 1800 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a pcm_s16le "$pcm"
fi
cat "$pcm" >/dev/null
load() { echo "figure load-average-$1 $(cut -d' ' -f1 /proc/loadavg) count"; }

# peak_mib NAME COMMAND...: the command's peak resident size, in MiB.
peak_mib() {
  local name=$1 kib
  shift
  /usr/bin/time -f '%M' -o "$work/peak-kib.txt" "$@" >/dev/null 2>&1
  remux_settle
  kib=$(tail -1 "$work/peak-kib.txt")
  echo "figure remux-pcm-$name-peak-mib $(awk -v k="$kib" 'BEGIN {printf "%.1f", k / 1024}') MiB"
  load "$name-peak"
}

trim=("$remux_exe" trim --in "$pcm" --out "$work/pcm-trim.mov" --start 180 --end 1500 --overwrite 1)
concat=("$remux_exe" concat --ins "$pcm|$pcm" --out "$work/pcm-cat.mov" --overwrite 1)
line=$("${trim[@]}")
out_bytes=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["outBytes"])' "$line")
head -c "$out_bytes" "$pcm" >"$work/pcm-same-bytes.bin"

peak_mib inspect "$remux_exe" inspect --in "$pcm"
peak_mib trim "${trim[@]}"
peak_mib concat "${concat[@]}"

t_inspect=$(median $(for _ in $(seq "$runs"); do time_once "$remux_exe" inspect --in "$pcm"; done))
echo "figure remux-pcm-inspect-ms $(awk -v t="$t_inspect" 'BEGIN {printf "%.1f", t * 1000}') ms"
load inspect

compare() {  # compare NAME OUR-COMMAND PEER-COMMAND
  local pair
  pair=$(paired_medians "$runs" "$2" "$3")
  set -- "$1" "$2" "$3" ${pair}
  echo "figure remux-pcm-$1-s $4 s"
  echo "figure cp-sync-$1-s $5 s"
  echo "ratio remux-pcm-$1-vs-cp-sync $(ratio "$5" "$4")"
  load "$1"
}
q() { printf "'%s' " "$@"; }
compare trim "$(q "${trim[@]}")" "cp '$work/pcm-same-bytes.bin' '$work/cp-trim.bin' && sync '$work/cp-trim.bin'"
compare concat "$(q "${concat[@]}")" \
  "cp '$pcm' '$work/cp-cat.bin' && cat '$pcm' >>'$work/cp-cat.bin' && sync '$work/cp-cat.bin'"
echo "figure remux-pcm-input-bytes $(stat -c %s "$pcm") bytes"

# Two minutes, stored as ffmpeg stores it and one sample a chunk: the same samples in the same
# bytes, so the joins are the same file.
pcm2="$work/pcm-2min.mov"
small="$work/pcm-2min-one-sample-chunks.mov"
if [ ! -f "$small" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" \
    -f lavfi -i "anoisesrc=sample_rate=48000:amplitude=0.3,aformat=channel_layouts=stereo" -t 120 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a pcm_s16le "$pcm2"
  python3 "$remux_root/tools/mp4_tables.py" chunks "$pcm2" "$small" 1
fi
small_cat=("$remux_exe" concat --ins "$small|$small" --out "$work/pcm-small-cat.mov" --overwrite 1)
peak_mib small-chunks-concat "${small_cat[@]}"
t_small=$(median $(for _ in $(seq "$runs"); do time_once "${small_cat[@]}"; done))
echo "figure remux-pcm-small-chunks-concat-s $t_small s"
load small-chunks-concat
"$remux_exe" concat --ins "$pcm2|$pcm2" --out "$work/pcm-2min-cat.mov" --overwrite 1 >/dev/null
same=0
cmp -s "$work/pcm-small-cat.mov" "$work/pcm-2min-cat.mov" && same=1
echo "figure remux-pcm-small-chunks-same-output $same count"
echo "figure remux-pcm-small-chunks-input-bytes $(stat -c %s "$small") bytes"
rm -f "$work"/pcm-trim.mov "$work"/pcm-cat.mov "$work"/cp-*.bin "$work/pcm-same-bytes.bin" "$work/peak-kib.txt" \
  "$work/pcm-small-cat.mov" "$work/pcm-2min-cat.mov"
