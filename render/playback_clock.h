#pragma once
// The playback tick (timer 1, every 16 ms while playing): moves the playhead by the wall clock,
// pulls the wall clock a quarter of the way toward the sound actually heard when the two are within
// 0.5 s (and goes on from there, so a device slower or faster than this machine's clock is
// followed), restarts the sound after a larger drift (at most once every 2 s), never moves the
// playhead back, keeps it in view, recomposes the preview and stops at the end. Drift is measured
// only while the device plays the sound: until it begins, or while it has paused (its count of
// frames played standing still), the picture waits for it, and the wall clock then goes on from the
// sound heard, so the device's start delay is never taken for drift and nothing of the sound is
// skipped. A device paused for longer than the picture waits has its sound restarted where the
// picture is once it plays again.

#include <cstdint>
#include <functional>

#include "media/audiomix_audio_out.h"
#include "platform/geometry.h"

struct EditorState;

// How long the picture waits for a sound just started (a sound server may take up a new stream only
// seconds after it was opened) before it plays on without it.
constexpr int64_t kPlaybackSoundWaitSeconds = 5;

// What the tick needs from the audio output, the editor page and the window.
struct PlaybackServices {
  // The audio output's latest clock snapshot; false when there is none.
  std::function<bool(EditorState&, audiomix::AudioClock&)> audioClock;
  // Restarts the sound at a timeline time with a new generation.
  std::function<void(EditorState&, int64_t time)> startAudioAt;
  std::function<void(EditorState&)> stopPlayback;
  // Marks a rectangle (null: the whole window) for repainting, without erasing.
  std::function<void(EditorState&, const Rect*)> invalidate;
  // The performance counter (in units of EditorState.perfFrequency).
  std::function<int64_t()> counterNow;
};
PlaybackServices& playbackServices();

void playbackTick(EditorState& editor);

// The steady clock in 100-ns units: the counter the tick uses unless a test replaces it, matching
// the audio clock's counter time (perfFrequency 10,000,000).
int64_t playbackCounterNow();
// The counter the tick reads: the service's when one is set, else playbackCounterNow.
int64_t playbackCounter();
