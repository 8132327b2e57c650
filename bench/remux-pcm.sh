#!/usr/bin/env bash
# Memory and speed of kordane-remux on long plain PCM: a 30-minute 48 kHz stereo PCM .mov with a
# small picture track (as cameras write them), inspected, trimmed and joined with itself. Peak
# memory is the largest resident size of the run; time is compared with cp && sync of the same
# bytes (our output is on the disk before it replaces the target). Not a test.
#   usage: bench/remux-pcm.sh [RUNS]   (KD_BENCH_DIR chooses the work folder)
# Goals: every peak under 256 MiB; every time within 1.5 times cp && sync (ratio at least 0.667).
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
rm -f "$work"/pcm-trim.mov "$work"/pcm-cat.mov "$work"/cp-*.bin "$work/pcm-same-bytes.bin" "$work/peak-kib.txt"
