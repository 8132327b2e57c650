#!/usr/bin/env bash
# Speed of kordane-remux against ffmpeg's stream copy making the same cut, and against cp of the
# same bytes, on a generated input of at least 1 GiB with a warm cache. Not a test.
#   usage: bench/remux-bench.sh [RUNS]   (KD_BENCH_DIR chooses the work folder)
# Prints: figure <name> <value> <unit> and ratio <name> <value> (peer time / our time; above 1
# means we are faster).
set -euo pipefail
runs=${1:-5}
source "$(dirname "$0")/remux-common.sh"
work=${KD_BENCH_DIR:-$remux_build/work}
mkdir -p "$work"
remux_build_release
big="$work/big.mp4"
remux_make_input "$big" 1100
cat "$big" >/dev/null

# Trim: the cut ours makes (snapped to the keyframe) is handed to ffmpeg as the same range.
line=$("$remux_exe" trim --in "$big" --out "$work/ours-trim.mp4" --start 3.3 --end 24.2 --overwrite 1)
start=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["kept"][0]["startSec"])' "$line")
end=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["kept"][0]["endSec"])' "$line")
out_bytes=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["outBytes"])' "$line")
head -c "$out_bytes" "$big" >"$work/same-bytes.bin"

t_ours=$(median_seconds "$runs" "$remux_exe" trim --in "$big" --out "$work/ours-trim.mp4" --start 3.3 --end 24.2 --overwrite 1)
t_ff=$(median_seconds "$runs" ffmpeg -v error -y -ss "$start" -to "$end" -i "$big" -map 0 -c copy "$work/ff-trim.mp4")
t_cp=$(median_seconds "$runs" cp "$work/same-bytes.bin" "$work/cp-trim.bin")
# Our output is on the disk (fsync) before it replaces the target; cp leaves it in the cache.
t_cps=$(median_seconds "$runs" sh -c "cp '$work/same-bytes.bin' '$work/cp-trim.bin' && sync '$work/cp-trim.bin'")
echo "figure remux-trim-s $t_ours s"
echo "figure ffmpeg-trim-s $t_ff s"
echo "figure cp-trim-s $t_cp s"
echo "figure cp-sync-trim-s $t_cps s"
echo "ratio remux-trim-vs-ffmpeg $(ratio "$t_ff" "$t_ours")"
echo "ratio remux-trim-vs-cp $(ratio "$t_cp" "$t_ours")"
echo "ratio remux-trim-vs-cp-sync $(ratio "$t_cps" "$t_ours")"

# Concat of the input with itself.
printf "file '%s'\nfile '%s'\n" "$big" "$big" >"$work/list.txt"
t_ours=$(median_seconds "$runs" "$remux_exe" concat --ins "$big|$big" --out "$work/ours-cat.mp4" --overwrite 1)
t_ff=$(median_seconds "$runs" ffmpeg -v error -y -f concat -safe 0 -i "$work/list.txt" -map 0 -c copy "$work/ff-cat.mp4")
t_cp=$(median_seconds "$runs" sh -c "cp '$big' '$work/cp-cat.bin' && cat '$big' >>'$work/cp-cat.bin'")
t_cps=$(median_seconds "$runs" sh -c "cp '$big' '$work/cp-cat.bin' && cat '$big' >>'$work/cp-cat.bin' && sync '$work/cp-cat.bin'")
echo "figure remux-concat-s $t_ours s"
echo "figure ffmpeg-concat-s $t_ff s"
echo "figure cp-concat-s $t_cp s"
echo "figure cp-sync-concat-s $t_cps s"
echo "ratio remux-concat-vs-ffmpeg $(ratio "$t_ff" "$t_ours")"
echo "ratio remux-concat-vs-cp $(ratio "$t_cp" "$t_ours")"
echo "ratio remux-concat-vs-cp-sync $(ratio "$t_cps" "$t_ours")"

t_inspect=$(median_seconds "$runs" "$remux_exe" inspect --in "$big")
echo "figure remux-inspect-ms $(awk -v t="$t_inspect" 'BEGIN {printf "%.1f", t * 1000}') ms"
echo "figure remux-input-bytes $(stat -c %s "$big") bytes"
rm -f "$work"/ours-*.mp4 "$work"/ff-*.mp4 "$work"/cp-*.bin "$work/same-bytes.bin"
