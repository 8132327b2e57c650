#include "render/playback_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "project/keyframes.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"

PlaybackServices& playbackServices() {
  static PlaybackServices services;
  return services;
}

int64_t playbackCounterNow() { return audiomix::audioCounterNow(); }

int64_t playbackCounter() {
  const auto& counterNow = playbackServices().counterNow;
  return counterNow ? counterNow() : playbackCounterNow();
}

namespace {

void invalidate(EditorState& e, const Rect* r) {
  if (playbackServices().invalidate) playbackServices().invalidate(e, r);
}

bool rectEmpty(const Rect& r) { return r.left >= r.right; }

// A playhead shown this far ahead of the sound heard waits for it (a frame at 25 a second); less
// is the pull's jitter.
constexpr int64_t kWaitsBeyondTicks = 400'000;
// How long after the device began to play a sound its estimates of what it played settle.
constexpr int64_t kSoundSettlesTicks = 5'000'000;

void repaintPreview(EditorState& e) {
  if (rectEmpty(e.previewRect)) {
    ++e.workerFullRepaints;
    invalidate(e, nullptr);
  } else {
    invalidate(e, &e.previewRect);
  }
}

// The playhead never moves back while it plays: every tick that shows it behind where the tick
// before showed it is counted, however little, for the playback's figures.
void noteShownPlayhead(EditorState& e) {
  if (e.playhead < e.tickShownHead) {
    ++e.playheadBackSteps;
    e.playheadBackMax = std::max(e.playheadBackMax, e.tickShownHead - e.playhead);
  }
  e.tickShownHead = e.playhead;
}

}  // namespace

void playbackTick(EditorState& e) {
  if (!e.playing) return;
  const PlaybackServices& services = playbackServices();
  const int64_t now = playbackCounter();
  int64_t wall = e.playStartTime;
  if (e.perfFrequency > 0) {
    // Whole periods and the rest apart: the counter times ten million would overflow 64 bits.
    const int64_t elapsed = now - e.playStartCounter;
    wall += elapsed / e.perfFrequency * 10'000'000 + elapsed % e.perfFrequency * 10'000'000 / e.perfFrequency;
  }

  // The media-bin item plays on the wall clock alone.
  if (e.assetPreview >= 0 && static_cast<size_t>(e.assetPreview) < e.media.size() &&
      e.media[static_cast<size_t>(e.assetPreview)].path == e.assetPreviewPath) {
    int64_t pos = wall < 0 ? 0 : wall;
    const int64_t duration = e.media[static_cast<size_t>(e.assetPreview)].probe.duration;
    if (duration > 0 && pos >= duration) {
      if (services.stopPlayback) services.stopPlayback(e);
      pos = duration;
    }
    e.assetPreviewTime = pos;
    refreshPreview(e, pos);
    invalidate(e, rectEmpty(e.previewRect) ? nullptr : &e.previewRect);
    return;
  }

  const int64_t duration = timelineDuration(e.clips, e.tracks);
  e.driftCorrected = 0;
  e.awaitingSound = 0;
  audiomix::AudioClock clock;
  const bool soundOpen = services.audioClock && services.audioClock(e, clock);
  // A snapshot not written yet belongs to the sound just started.
  const bool soundCurrent = soundOpen && (clock.valid != 1 || clock.generation == e.audioGeneration);
  if (soundCurrent && clock.valid == 1 && clock.playing && clock.heardSince != 0) {
    const int64_t nowTicks =
        e.perfFrequency > 0
            ? static_cast<int64_t>(static_cast<double>(now) / static_cast<double>(e.perfFrequency) * 10'000'000.0)
            : 0;
    const int64_t heardNow = clock.position + nowTicks - clock.counterTime;
    // The device has just begun to play this sound, or plays again after a pause: the time it took
    // is its own, not drift. The wall clock goes on from the sound heard, set to it again at every
    // tick for a while, as the device's first estimates of what it played settle.
    const bool settling = clock.counterTime - clock.heardSince < kSoundSettlesTicks;
    const bool resumed = e.heardGeneration == clock.generation && e.heardSince != clock.heardSince;
    if (resumed && e.soundPausedAt != 0 && now - e.soundPausedAt > kPlaybackSoundWaitSeconds * e.perfFrequency) {
      // The device paused for longer than the picture waits, and the picture played on without the
      // sound: the sound goes on from where the picture is, not from where the device stopped.
      e.heardSince = clock.heardSince;
      e.soundPausedAt = 0;
      ++e.resyncCount;
      e.lastResyncCounter = now;
      e.playStartTime = wall;
      e.playStartCounter = now;
      if (services.startAudioAt) services.startAudioAt(e, wall);
    } else {
      if (e.heardGeneration != clock.generation || resumed || settling) {
        e.heardGeneration = clock.generation;
        e.heardSince = clock.heardSince;
        e.soundPausedAt = 0;
        e.playStartTime = heardNow;
        e.playStartCounter = now;
        wall = heardNow;
      }
      const int64_t drift = heardNow - wall;
      if (drift >= -5'000'000 && drift <= 5'000'000) {
        // The pull is kept: the wall clock goes on from where it was pulled, so a device that plays
        // a little slower or faster than this machine's clock is followed, not left to drift until
        // the sound is restarted.
        e.driftCorrected = 1;
        wall += drift / 4;
        e.playStartTime = wall;
        e.playStartCounter = now;
      } else if (now - e.lastResyncCounter > 2 * e.perfFrequency && !settling && !clock.atEnd && wall < duration) {
        ++e.resyncCount;
        e.lastResyncCounter = now;
        e.playStartTime = wall;
        e.playStartCounter = now;
        if (services.startAudioAt) services.startAudioAt(e, wall);
      }
      // Shown ahead of the sound heard (the picture played on before the device began, or the
      // device paused): the picture waits for the sound where it is.
      if (wall + kWaitsBeyondTicks < e.playHighWater) e.awaitingSound = 1;
    }
  } else if (soundCurrent) {
    // The device plays none of the sound: it has not begun (a sound server may take up a new
    // stream only seconds later), or it paused after it was brought back from an underrun. The
    // picture waits for the sound where it is shown, up to a limit past which it plays on without.
    const bool begun = e.heardGeneration == e.audioGeneration;
    if (begun && e.soundPausedAt == 0) e.soundPausedAt = now;
    if (now - (begun ? e.soundPausedAt : e.lastResyncCounter) <= kPlaybackSoundWaitSeconds * e.perfFrequency) {
      e.awaitingSound = 1;
      wall = std::max<int64_t>(0, e.playHighWater);
      e.playStartTime = wall;
      e.playStartCounter = now;
    }
  }
  // Without a usable snapshot (no sound, device lost, stale generation, device not playing) the
  // wall clock alone moves the playhead.
  e.playHighWater = std::max(e.playHighWater, wall);
  const int64_t pos = std::max<int64_t>(0, e.playHighWater);

  if (pos >= duration) {
    e.playhead = duration;
    noteShownPlayhead(e);
    refreshPreview(e, duration);
    if (services.stopPlayback) services.stopPlayback(e);
    invalidate(e, nullptr);
    return;
  }
  e.playhead = pos;
  noteShownPlayhead(e);
  refreshPreview(e, pos);

  if (e.timelinePxPerSec > 0 && e.timelineRect.right > e.timelineRect.left) {
    const double seconds = static_cast<double>(pos) / 1e7;
    const double x = static_cast<double>(e.timelineX0) + std::trunc(seconds * e.timelinePxPerSec);
    const int32_t width = e.timelineRect.right - e.timelineRect.left;
    if (x > e.timelineRect.right - width / 5 || x < e.timelineRect.left) {
      e.timelineScroll = std::max(0.0, seconds - (width / e.timelinePxPerSec) * 0.3);
      invalidate(e, &e.timelineRect);
    }
  }
  ++e.tickRepaints;
  repaintPreview(e);
  if (e.timelineRect.right > e.timelineRect.left) invalidate(e, &e.timelineRect);
}
