#!/usr/bin/env bash
# Speed of kordane-remux against ffmpeg's stream copy making the same cut, and against cp of the
# same bytes, on a generated input of at least 1 GiB with a warm cache. Not a test.
#   usage: bench/remux-bench.sh [RUNS]   (KD_BENCH_DIR chooses the work folder)
# Prints: figure <name> <value> <unit> and ratio <name> <value> (peer time / our time; above 1
# means we are faster).
set -euo pipefail
runs=${1:-5}
source "$(dirname "$0")/remux-common.sh"
remux_bench_start
big="$work/big.mp4"
remux_make_input "$big" 1100
cat "$big" >/dev/null
load_start=$(cut -d' ' -f1 /proc/loadavg)

# Trim: the cut ours makes (snapped to the keyframe) is handed to ffmpeg as the same range.
line=$("$remux_exe" trim --in "$big" --out "$work/ours-trim.mp4" --start 3.3 --end 24.2 --overwrite 1)
start=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["kept"][0]["startSec"])' "$line")
end=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["kept"][0]["endSec"])' "$line")
out_bytes=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["outBytes"])' "$line")
head -c "$out_bytes" "$big" >"$work/same-bytes.bin"

# Each peer is timed in turn with our own run of the same work (see paired_medians).
compare() {  # compare NAME OUR-COMMAND PEER-NAME PEER-COMMAND
  local pair
  pair=$(paired_medians "$runs" "$2" "$4")
  set -- "$1" "$2" "$3" "$4" ${pair}
  echo "figure remux-$1-beside-$3-s $5 s"
  echo "figure $3-$1-s $6 s"
  echo "ratio remux-$1-vs-$3 $(ratio "$6" "$5")"
  echo "figure load-average-$1-vs-$3 $(cut -d' ' -f1 /proc/loadavg) count"
}

trim="'$remux_exe' trim --in '$big' --out '$work/ours-trim.mp4' --start 3.3 --end 24.2 --overwrite 1"
compare trim "$trim" ffmpeg "ffmpeg -v error -y -ss $start -to $end -i '$big' -map 0 -c copy '$work/ff-trim.mp4'"
compare trim "$trim" cp "cp '$work/same-bytes.bin' '$work/cp-trim.bin'"
# Our output is on the disk (fsync) before it replaces the target; cp leaves it in the cache, so
# cp followed by sync of the copy is the fair peer.
compare trim "$trim" cp-sync "cp '$work/same-bytes.bin' '$work/cp-trim.bin' && sync '$work/cp-trim.bin'"

# Concat of the input with itself.
printf "file '%s'\nfile '%s'\n" "$big" "$big" >"$work/list.txt"
concat="'$remux_exe' concat --ins '$big|$big' --out '$work/ours-cat.mp4' --overwrite 1"
compare concat "$concat" ffmpeg "ffmpeg -v error -y -f concat -safe 0 -i '$work/list.txt' -map 0 -c copy '$work/ff-cat.mp4'"
compare concat "$concat" cp "cp '$big' '$work/cp-cat.bin' && cat '$big' >>'$work/cp-cat.bin'"
compare concat "$concat" cp-sync "cp '$big' '$work/cp-cat.bin' && cat '$big' >>'$work/cp-cat.bin' && sync '$work/cp-cat.bin'"

t_inspect=$(median $(for _ in $(seq "$runs"); do time_once "$remux_exe" inspect --in "$big"; done))
echo "figure load-average-start $load_start count"
echo "figure load-average-end $(cut -d' ' -f1 /proc/loadavg) count"
echo "figure remux-inspect-ms $(awk -v t="$t_inspect" 'BEGIN {printf "%.1f", t * 1000}') ms"
echo "figure remux-input-bytes $(stat -c %s "$big") bytes"
rm -f "$work"/ours-*.mp4 "$work"/ff-*.mp4 "$work"/cp-*.bin "$work/same-bytes.bin"
