/*
 * Runs the playback state of the editor: startPlayback picks a start time, records it together
 * with a counter value, starts the sound and arms a 16 ms timer, and stopPlayback undoes this.
 * Sound goes through startAudioAt or startAudioForBinItem, which raise the generation number
 * before handing a mix plan to the output. A seek stores the clamped playhead, paints the
 * timeline, renders the preview and then arms the refinement timer, whose passes are counted by
 * noteRefinePass. A previewed library item, when there is one, takes the place of the timeline for
 * playing but not for seeking.
 */
#include "editor/playback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editor/view_state.h"
#include "media/audio_mix_plan.h"
#include "media/audiomix_audio_out.h"
#include "media/pcm_source.h"
#include "platform/files.h"
#include "platform/window_host.h"
#include "project/keyframes.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "ui/timer_ids.h"

bool playbackActive = false;

namespace {

// The environment is read once per process, and the variable counts as set even when empty. With
// it set, seekTo leaves out its early timeline repaint.
bool slowScrubSwitch() {
  static const bool on = std::getenv("KD_CUT_SLOWSCRUB") != nullptr;
  return on;
}

bool previewingItem(const EditorState& st) { return st.assetPreview >= 0; }

// Null when the index no longer fits the media list; startPlayback then sees a length of 0 and
// does nothing.
const MediaRecord* previewedRecord(const EditorState& st) {
  if (st.assetPreview < 0 || static_cast<size_t>(st.assetPreview) >= st.media.size()) return nullptr;
  return &st.media[static_cast<size_t>(st.assetPreview)];
}

void invalidateAll(EditorState& st) {
  if (st.mainWindow) window::invalidate(st.mainWindow);
}

// The stored handle marks an armed timer, so a second call does nothing. It is zeroed even without
// a window.
void killTimerOf(EditorState& st, TimerId& handle, std::uintptr_t id) {
  if (handle == 0) return;
  if (st.mainWindow) window::killTimer(st.mainWindow, id);
  handle = 0;
}

// The sound output ignores a device it cannot open: the picture then follows the wall clock.
void startSound(EditorState& st, const AudioMixPlan& plan, int64_t time) {
  if (st.audioOut) st.audioOut->start(plan, &mfPcmSourceFactory, time, st.audioGeneration);
}

bool anyAudible(const AudioMixPlan& plan) {
  const auto audible = [](const std::vector<MixSegment>& list) {
    return std::any_of(list.begin(), list.end(), [](const MixSegment& s) { return s.hasAudio; });
  };
  return audible(plan.main) || std::any_of(plan.tracks.begin(), plan.tracks.end(), audible);
}

// Multiplies before dividing to keep fractions of a second: 25,000 ticks at 10,000,000 per second
// give 2500. The frequency must not be 0.
int64_t microsBetween(int64_t from, int64_t to, int64_t frequency) { return (to - from) * 1'000'000 / frequency; }

}  // namespace

void startPlayback(EditorState& st) {
  int64_t start = 0;
  if (previewingItem(st)) {
    const MediaRecord* item = previewedRecord(st);
    const int64_t length = item ? item->probe.duration : 0;
    if (length <= 0) return;
    if (st.assetPreviewTime >= length) st.assetPreviewTime = 0;
    start = st.assetPreviewTime;
  } else {
    const int64_t length = timelineDuration(st.clips, st.tracks);
    if (length <= 0) return;
    if (st.playhead >= length) st.playhead = 0;  // playing at the end starts again from the beginning
    start = st.playhead;
  }
  st.playing = 1;
  playbackActive = true;
  st.playStartTime = start;
  // Taken right after the start time, so both describe the same moment.
  st.playStartCounter = playbackCounter();
  st.playHighWater = start;
  st.tickShownHead = start;
  st.playheadBackSteps = 0;
  st.playheadBackMax = 0;
  st.lastResyncCounter = st.playStartCounter;
  if (previewingItem(st)) {
    startAudioForBinItem(st, st.assetPreview, st.assetPreviewTime);
  } else {
    startAudioAt(st, st.playhead);
  }
  if (st.mainWindow) st.playbackTimer = window::setTimer(st.mainWindow, kTimerPlayback, 16);
  invalidateAll(st);
}

// Does not repaint; togglePlayback does that itself after the call.
void stopPlayback(EditorState& st) {
  st.playing = 0;
  playbackActive = false;
  killTimerOf(st, st.playbackTimer, kTimerPlayback);
  killTimerOf(st, st.refineTimer, kTimerRefine);
  if (st.audioOut) st.audioOut->stop();
}

void togglePlayback(EditorState& st) {
  if (st.playing) {
    stopPlayback(st);
    invalidateAll(st);
  } else {
    startPlayback(st);
  }
}

void startAudioAt(EditorState& st, int64_t time) {
  if (previewingItem(st)) {
    startAudioForBinItem(st, st.assetPreview, time);
    return;
  }
  // Raised even when the plan turns out silent. The item branch above returns first, because
  // startAudioForBinItem raises it on its own.
  ++st.audioGeneration;
  const AudioMixPlan plan = buildAudioMixPlan(assetSnapshot(st), st.clips, st.tracks);
  if (!anyAudible(plan)) return;  // a sound already playing is left alone
  startSound(st, plan, time);
}

void startAudioForBinItem(EditorState& st, int32_t media, int64_t time) {
  if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return;
  const MediaRecord& record = st.media[static_cast<size_t>(media)];
  if (!record.probe.hasAudio) return;
  ++st.audioGeneration;
  AudioMixPlan plan;  // 48 kHz stereo, no known end, no track lists
  MixSegment segment;
  segment.path = record.path;
  segment.hasAudio = true;
  segment.srcOut = record.probe.duration;
  plan.main.push_back(std::move(segment));
  startSound(st, plan, time);
}

void seekTo(EditorState& st, int64_t time) {
  const int64_t length = timelineDuration(st.clips, st.tracks);
  if (length <= 0) return;  // an empty timeline has no playhead to move
  st.playhead = std::clamp<int64_t>(time, 0, length);
  const int64_t t0 = playbackCounter();
  // The playhead line follows the pointer before the slower frame decoding starts.
  if (!slowScrubSwitch() && st.mainWindow && !st.playing) {
    window::invalidate(st.mainWindow, &st.timelineRect);
    // Forces the paint now; the invalidation alone would wait until after the render below.
    window::updateWindow(st.mainWindow);
  }
  const int64_t t1 = playbackCounter();
  st.refinePasses = 0;
  // Below any real progress, so a first pass reporting 0 already counts as an advance in
  // noteRefinePass.
  st.refineProgressSeen = -1;
  refreshPreview(st, st.playhead);
  invalidateAll(st);
  armRefineTimer(st);
  const int64_t frequency = st.perfFrequency;
  // Also keeps a zero frequency out of the divisions below.
  if (scrubLogPath().empty() || frequency <= 0) return;
  const int64_t t2 = playbackCounter();
  char line[96];
  // Dividing by 10'000 turns playhead units into milliseconds: 25,000,000 becomes 2500.
  std::snprintf(line, sizeof line, "scrub headUs=%d allUs=%d atMs=%d\n", static_cast<int>(microsBetween(t0, t1, frequency)),
                static_cast<int>(microsBetween(t0, t2, frequency)), static_cast<int>(st.playhead / 10'000));
  platform::appendToFile(scrubLogPath(), line);
}

void seekToX(EditorState& st, int32_t x) {
  if (st.timelinePxPerSec <= 0) return;  // no layout yet
  seekTo(st, playheadTimeAt(st, x));
}

void armRefineTimer(EditorState& st) {
  if (!st.mainWindow) return;
  // Comes before the test, so at most one refinement timer is pending and a call that does not arm
  // still disarms.
  killTimerOf(st, st.refineTimer, kTimerRefine);
  if (st.refinePending && !st.playing && st.refinePasses < 3)
    st.refineTimer = window::setTimer(st.mainWindow, kTimerRefine, 40);
}

// With -1 seen, a pass reaching 4 sets the count to 0 and remembers 4; three further passes still
// at 4 bring it to 3, where armRefineTimer gives up.
void noteRefinePass(EditorState& st) {
  if (st.refineProgress > st.refineProgressSeen) {
    st.refinePasses = 0;
    st.refineProgressSeen = st.refineProgress;
  } else {
    ++st.refinePasses;
  }
}
