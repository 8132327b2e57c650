#!/usr/bin/env bash
# One play of bench/sound-stall.sh inside its virtual X server: PROGRAM started with KD_CUT_OPEN
# placing the film, Space pressed, the monitor of SINK recorded into BASE/monitor.raw and the times
# at which the screen changed (grabbed ten times a second) written to BASE/picture.txt; SINK
# suspended for FOR seconds from AT seconds after Space (AT 0: never). Ends once the film has had
# SECONDS_PLAYED seconds and the screen stood still for 5 s, or after twice the film's length.
set -uo pipefail
openbox >/dev/null 2>&1 &
wm=$!
"$PROGRAM" >"$BASE/program.log" 2>&1 &
app=$!
win=""
for _ in $(seq 1 300); do
  win=$(xdotool search --name "Kordane Cut" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.2
done
sleep 5  # the film is imported and placed
pacat --record --device="$SINK.monitor" --raw --format=s16le --rate=48000 --channels=2 >"$BASE/monitor.raw" &
rec=$!
ffmpeg -nostdin -loglevel error -f x11grab -framerate 10 -video_size 1366x768 -i "$DISPLAY" \
  -vf scale=342:192,format=gray -f rawvideo - 2>/dev/null | python3 -c '
import sys, time
size = 342 * 192
last = None
out = open(sys.argv[1], "w")
while True:
    frame = sys.stdin.buffer.read(size)
    if len(frame) < size:
        break
    if frame != last:
        out.write("%.3f\n" % time.monotonic())
        out.flush()
    last = frame
' "$BASE/picture.txt" &
grab=$!
sleep 1
xdotool windowactivate --sync "$win" >/dev/null 2>&1
xdotool key --window "$win" space
pressed=$(date +%s)
if [ "$AT" != 0 ]; then
  sleep "$AT"
  pactl suspend-sink "$SINK" 1
  sleep "$FOR"
  pactl suspend-sink "$SINK" 0
fi
while :; do
  now=$(date +%s)
  [ $((now - pressed)) -ge $((2 * SECONDS_PLAYED + 10)) ] && break
  if [ $((now - pressed)) -ge "$SECONDS_PLAYED" ]; then
    lastChange=$(tail -1 "$BASE/picture.txt" 2>/dev/null || echo 0)
    python3 -c 'import sys, time; sys.exit(0 if time.monotonic() - float(sys.argv[1] or 0) > 5 else 1)' "$lastChange" && break
  fi
  sleep 1
done
xwd -root -silent | convert xwd:- "$BASE/end.png" 2>/dev/null
# The grab's reader ends; ffmpeg ends at its next write into the closed pipe.
kill "$rec" "$app" "$grab" 2>/dev/null
wait "$app" 2>/dev/null
kill "$wm" 2>/dev/null
wait 2>/dev/null
