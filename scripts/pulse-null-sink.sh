# Starts and stops a private PulseAudio daemon with one null sink ("nul", 48 kHz) so that ALSA's
# "default" device plays in real time without a sound card and records the sink's monitor.
# Source this file; call pulse_start FOLDER, later pulse_stop.
#
# An idle null sink renders about two seconds ahead, and a stream started on it is taken up only at
# its next block: after its first buffer it stands still for up to two seconds. A stream of silence
# with a short latency keeps the sink rendering in short blocks for the whole run, as a sound card
# would, so every stream plays from its start.
#
# A second null sink, "asleep", has no such stream: it is what a user's server with only a null sink
# and no other client is. Tests that name it (PULSE_SINK=asleep, PULSE_SOURCE=asleep.monitor) see
# every new stream taken up late, and must record it without waking it.

pulse_pid=""
pulse_keepalive_pid=""

pulse_start() {
  local base=$1
  export XDG_RUNTIME_DIR="$base/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  command -v pulseaudio >/dev/null || return 1
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=nul rate=48000" \
    --load="module-null-sink sink_name=asleep rate=48000" >"$base/pulse.log" 2>&1 &
  pulse_pid=$!
  # Up to two minutes: a busy machine may take long to start the daemon; it answers or ends.
  local i
  for i in $(seq 1 1200); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink nul && pactl set-default-source nul.monitor
      pacat --playback --latency-msec=20 --raw --rate=48000 --channels=2 --format=s16le /dev/zero \
        >>"$base/pulse.log" 2>&1 &
      pulse_keepalive_pid=$!
      return 0
    fi
    kill -0 "$pulse_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

pulse_stop() {
  if [ -n "$pulse_keepalive_pid" ]; then
    kill "$pulse_keepalive_pid" 2>/dev/null
    wait "$pulse_keepalive_pid" 2>/dev/null
    pulse_keepalive_pid=""
  fi
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null
    wait "$pulse_pid" 2>/dev/null
    pulse_pid=""
  fi
}
