#!/usr/bin/env bash
# Time from exec to the first paint of the main window (the home page) under Xvfb, release build,
# best of seven starts each, for a user who has accepted the agreement and has no projects yet:
#   figure startup-first-paint-ms       the post-install probe start: it shows the main window,
#                                       waits for its first completed paint, writes its marker file
#                                       and exits; the marker's time less the start time
#   figure startup-home-first-paint-ms  an ordinary start (single instance, settings, start-up
#                                       steps): from exec until the home page's background is on
#                                       the X screen (bench/first_paint.py reads a pixel of it)
# The load average is printed beside the figures.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build kordane-cut
exe="$bench_dir/shell/kordane-cut"
version=$(sed -n 's/.*kProgramVersion = "\(.*\)";/\1/p' "$bench_root/platform/process_values.h")
home=$(mktemp -d)
trap 'rm -rf "$home"; rm -f "$bench_dir/shell/.kd-probe"' EXIT
# A user who has accepted the agreement, so the first page is the main window's home page.
mkdir -p "$home/config/Kordane" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
printf '[HKCU\\Software\\Kordane Cut]\n"eulaVer"=dword:00000001\n' >"$home/config/Kordane/registry.reg"

export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
export KD_NOUPDATE=1 QT_ENABLE_HIGHDPI_SCALING=0
times=$(xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" bash -c '
  for run in 1 2 3 4 5 6 7; do
    rm -f "$1/.kd-probe"
    t0=$(date +%s%N)
    "$2" --kd-upd-probe "$3" >/dev/null 2>&1 || true
    if [ -f "$1/.kd-probe" ]; then
      t1=$(stat -c %.9Y "$1/.kd-probe" | tr -d .)
      echo $(( (t1 - t0) / 1000 ))
    fi
  done' _ "$bench_dir/shell" "$exe" "$version")
[ -n "$times" ] || { echo "the program never finished a paint" >&2; exit 1; }
echo "$times" | tr "\n" " " | sed "s/^/probe starts (us): /"; echo
best=$(echo "$times" | sort -n | head -1)
echo "figure startup-probe-load-average $(cut -d' ' -f1 /proc/loadavg) count"
awk -v us="$best" 'BEGIN { printf "figure startup-first-paint-ms %.1f ms\n", us / 1000 }'

# The ordinary start: the window is centred on the 1920 x 1080 screen, and the point below lies
# on the home page's background (palette colour 0) whatever the language.
home_times=$(xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" bash -c '
  for run in 1 2 3 4 5 6 7; do python3 "$1" 960 700 F4F6FB "$2" || true; done' _ "$bench_root/bench/first_paint.py" "$exe")
[ -n "$home_times" ] || { echo "the home page never appeared" >&2; exit 1; }
echo "$home_times" | tr "\n" " " | sed "s/^/ordinary starts (ms): /"; echo
echo "figure startup-home-load-average $(cut -d' ' -f1 /proc/loadavg) count"
echo "$home_times" | sort -n | head -1 | awk '{ printf "figure startup-home-first-paint-ms %.1f ms\n", $1 }'
