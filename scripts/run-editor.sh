#!/usr/bin/env bash
# Starts the editor. With a display it starts as usual. Without one (no DISPLAY and no
# WAYLAND_DISPLAY) it shows what it can do under a virtual X server instead: a scripted run imports a
# short clip made by ffmpeg, exports it as MP4, writes its state dump, and ends; the script then
# prints where the MP4 and the dump are and the dump's main lines.
set -euo pipefail
program=${1:?usage: run-editor.sh path/to/kordane-cut}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kordane-cut-demo.XXXXXX")
echo "run-editor: no display; a scripted run under a virtual X server in $work"
mkdir -p "$work/home" "$work/config" "$work/data"
mkdir -m 700 "$work/run"
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=30:duration=4" \
  -f lavfi -i "sine=frequency=440:duration=4" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"

# A private home keeps the run away from the user's settings and projects, and a runtime folder of
# its own away from an editor the user already has open (which would otherwise be handed the
# run); the consent page of a first start is skipped by the scripted import itself.
status=0
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
  KD_CUT_OPEN="$work/clip.mp4" KD_CUT_EXPORT="$work/export.mp4" KD_CUT_DUMP="$work/state-dump.txt" KD_CUT_QUIT=1 \
  xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -noreset" "$program" || status=$?

echo "run-editor: the editor ended with $status"
if [ -s "$work/export.mp4" ]; then
  echo "run-editor: exported MP4: $work/export.mp4"
  ffprobe -v error -show_entries stream=codec_name,width,height -of compact=p=0 "$work/export.mp4" || true
else
  echo "run-editor: no MP4 was exported"
fi
if [ -s "$work/state-dump.txt" ]; then
  echo "run-editor: state dump: $work/state-dump.txt"
  grep -E '^(clips=|prevhash |asset\[|\[[0-9]+\] asset|export=)' "$work/state-dump.txt" || true
else
  echo "run-editor: no state dump was written"
fi
exit "$status"
