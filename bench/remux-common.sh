# Shared by the remux benchmark scripts: a release build of kordane-remux, a generated input of a
# given size, and timing helpers. Sourced, not run.

remux_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
remux_build="$remux_root/build/remux-bench"
# KD_REMUX_EXE measures another build of the program in place of the release build made here.
remux_exe=${KD_REMUX_EXE:-$remux_build/remux/kordane-remux}
# Writes the small MP4 files whose tables claim what the benches measure.
remux_tables="$remux_root/tools/mp4_tables.py"

remux_build_release() {
  cmake -S "$remux_root" -B "$remux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF >/dev/null
  cmake --build "$remux_build" -j 4 --target kordane-remux >/dev/null
}

# remux_bench_start: the release build, and `work` set to the work folder (KD_BENCH_DIR or one in
# the build) and made.
remux_bench_start() {
  work=${KD_BENCH_DIR:-$remux_build/work}
  mkdir -p "$work"
  remux_build_release
}

# remux_make_input FILE MIB: an H.264 (B-frames) + AAC file of at least MIB mebibytes. Noise keeps
# the lossless frames large, so the file grows fast without a long encode.
remux_make_input() {
  local file=$1 mib=$2
  if [ -f "$file" ] && [ "$(stat -c %s "$file")" -ge $((mib * 1024 * 1024)) ]; then return; fi
  local seconds=$(( (mib + 39) / 40 + 1 ))
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" \
    -c:v libx264 -preset ultrafast -qp 0 -x264-params bframes=2:keyint=30 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -shortest "$file"
}

now() { date +%s.%N; }

# remux_settle: waits (at most 10 s) until no process of our build runs any more. A run hands the
# large output it replaced to a helper process that gives the space back after the run has ended;
# the next timed run should not share the machine with it.
remux_settle() {
  for _ in $(seq 200); do
    find /proc/[0-9]*/exe -maxdepth 0 -lname "$remux_exe" 2>/dev/null | grep -q . || return 0
    sleep 0.05
  done
}

# time_once COMMAND...: the wall time of one run in seconds, output discarded. The dirty pages
# a run leaves (cp without sync) are written out untimed afterwards, and a helper the run left
# behind is waited for, so neither slows the next run.
time_once() {
  local t0 t1
  t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
  sync
  remux_settle
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# paired_medians N "OUR COMMAND" "PEER COMMAND": runs each once untimed (warm cache), then N
# rounds of one run each, the order swapped every round, so both meet the same load on a shared
# machine; prints the two median wall times in seconds. Commands are run by sh -c.
paired_medians() {
  local n=$1 ours=$2 peer=$3 a=() b=()
  sh -c "$ours" >/dev/null 2>&1; sh -c "$peer" >/dev/null 2>&1
  for i in $(seq "$n"); do
    if [ $((i % 2)) -eq 1 ]; then
      a+=("$(time_once sh -c "$ours")"); b+=("$(time_once sh -c "$peer")")
    else
      b+=("$(time_once sh -c "$peer")"); a+=("$(time_once sh -c "$ours")")
    fi
  done
  echo "$(median "${a[@]}") $(median "${b[@]}")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f\n", a / b}'; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f\n", b - a}'; }

# remux_measure_into PREFIX NAME OUT COMMAND...: remux_measure of COMMAND, OUT removed before it,
# then the bytes the run left at OUT.
remux_measure_into() {
  local prefix=$1 name=$2 target=$3
  shift 3
  rm -f "$target"
  remux_measure "$prefix" "$name" "$@"
  echo "figure $prefix-$name-written $([ -f "$target" ] && stat -c %s "$target" || echo 0) bytes"
}

# remux_measure PREFIX NAME COMMAND...: one run of COMMAND, with its JSON line (long lists given as
# their lengths), exit code, peak resident size, wall and processor time, the bytes it wrote and
# the seconds per MB, each figure with the load average it met, as GNU time reports them.
remux_measure() {
  local prefix=$1 name=$2 line code kib wall user sys load
  shift 2
  set +e
  line=$(/usr/bin/time -f '%M %e %U %S' -o "$work/measure-time.txt" "$@")
  code=$?
  set -e
  read -r kib wall user sys < <(tail -n 1 "$work/measure-time.txt")
  rm -f "$work/measure-time.txt"
  remux_settle
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "run $name: $(printf '%s' "$line" | python3 -c '
import json, sys
text = sys.stdin.read()
try:
    d = json.loads(text)
except ValueError:
    print(text[:300]); sys.exit()
for key in ("kept", "keyframesSec", "inputs"):
    if isinstance(d.get(key), list) and len(d[key]) > 4:
        d[key] = "%d entries" % len(d[key])
if "tracks" in d and isinstance(d["tracks"], list):
    d["tracks"] = [{k: t[k] for k in ("handler", "samples") if k in t} for t in d["tracks"]]
print(json.dumps(d, ensure_ascii=False)[:600])')"
  echo "figure $prefix-$name-exit $code count"
  echo "figure $prefix-$name-peak-mib $(awk -v k="$kib" 'BEGIN {printf "%.1f", k / 1024}') MiB (load $load)"
  echo "figure $prefix-$name-s $wall s (load $load)"
  echo "figure $prefix-$name-cpu-s $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}') s (load $load)"
  local out_bytes
  out_bytes=$(printf '%s' "$line" | python3 -c 'import json,sys; print(json.load(sys.stdin).get("outBytes", 0))' 2>/dev/null ||
    echo 0)
  if [ "$out_bytes" -gt 0 ]; then
    echo "figure $prefix-$name-out-mb $(awk -v b="$out_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB"
    echo "figure $prefix-$name-s-per-mb $(awk -v b="$out_bytes" -v s="$wall" 'BEGIN {printf "%.4f", s / (b / 1e6)}') s (load $load)"
  fi
}
