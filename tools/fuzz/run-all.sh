#!/usr/bin/env bash
# Bounded runs of every fuzz target (libFuzzer, clang, address and undefined-behaviour
# sanitizers), each single-process, at most FUZZ_JOBS of them at once (default 2). Builds them in
# build/fuzz, seeds each empty corpus with files made by the tests' generators (the fuzz-seeds
# program of a test build: SEEDS_BUILD, default build/fuzz-seeds, configured here when missing),
# runs each target for SECONDS (default 120) and leaves any input that broke a rule, crashed,
# leaked, grew past 2 GiB or took over a second on its own in build/fuzz/findings/TARGET. A
# finding is kept for good under tests/fuzz/regressions/TARGET, where the test suite replays it.
# Naming targets (remux project subrip manifest installer settings trash zip) runs only those.
#   usage: tools/fuzz/run-all.sh [SECONDS [TARGET...]]
set -euo pipefail
seconds=${1:-120}
shift || true
jobs=${FUZZ_JOBS:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
seeds_build=${SEEDS_BUILD:-$root/build/fuzz-seeds}
targets=(project subrip manifest installer settings trash zip)
runs=(remux "${targets[@]}")
[ $# -eq 0 ] || runs=("$@")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKD_FUZZ=ON -DKD_SANITIZE=ON -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF >/dev/null
cmake --build "$build" -j4 --target "${targets[@]/%/-fuzz}" >/dev/null

seeds="$build/seeds"
if [ ! -f "$seeds/installer-anchors.pem" ]; then
  if [ ! -f "$seeds_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$seeds_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKD_BUILD_TESTS=ON -DKD_WERROR=OFF >/dev/null
  fi
  cmake --build "$seeds_build" -j4 --target fuzz-seeds >/dev/null
  rm -rf "$seeds"
  ASAN_OPTIONS=detect_leaks=0 "$seeds_build/tests/fuzz/fuzz-seeds" "$seeds"
fi

run_target() {
  local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  [ -n "$(ls -A "$corpus")" ] || cp "$seeds/$t"/* "$corpus/"
  KD_FUZZ_ANCHORS="$seeds/installer-anchors.pem" "$build/tools/fuzz/$t-fuzz" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -report_slow_units=1 -max_len=65536 -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 >"$build/$t.log" 2>&1 || true
  retime_slow "$t"
}

# An input counts as a hang when it takes over a second on its own. The machine is shared, so an
# input reported slow or timed out during the run is timed again alone, three times, and kept as a
# finding only when even its fastest run took longer; the others go to findings/TARGET/not-slow.
retime_slow() {
  local t=$1 findings="$build/findings/$1" input best ms
  for input in "$findings"/slow-unit-* "$findings"/timeout-*; do
    [ -f "$input" ] || continue
    best=
    for _ in 1 2 3; do
      ms=$(KD_FUZZ_ANCHORS="$seeds/installer-anchors.pem" timeout 60 "$build/tools/fuzz/$t-fuzz" "$input" 2>&1 |
        sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p')
      ms=${ms:-60000}
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    if [ "$best" -le 1000 ]; then mkdir -p "$findings/not-slow"; mv "$input" "$findings/not-slow/"; fi
  done
}

# The remux target keeps its own script, build and limits (whole MP4 files up to 256 KiB).
run_remux() { "$root/tools/fuzz/run-remux-fuzz.sh" "$seconds" >/dev/null 2>&1 || true; }

running=0
for t in "${runs[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  if [ "$t" = remux ]; then run_remux & else run_target "$t" & fi
  running=$((running + 1))
done
wait || true

load() { cut -d' ' -f1-3 /proc/loadavg; }
stat_of() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }
total=0
for t in "${runs[@]}"; do
  if [ "$t" = remux ]; then log="$root/build/remux-fuzz/fuzz.log" findings="$root/build/remux-fuzz/findings"
  else log="$build/$t.log" findings="$build/findings/$t"; fi
  found=$(find "$findings" -maxdepth 1 -type f 2>/dev/null | wc -l)
  total=$((total + found))
  echo "figure fuzz-$t-runs $(stat_of "$log" number_of_executed_units) count (load $(load))"
  echo "figure fuzz-$t-execs-per-second $(stat_of "$log" average_exec_per_sec) count (load $(load))"
  echo "figure fuzz-$t-findings $found count (load $(load))"
done
[ "$total" -eq 0 ]
