#pragma once
// The mixer: renders the sound of an AudioMixPlan for a window of timeline time into interleaved
// signed 16-bit PCM at 48 kHz, stereo. The one place where clip sound is trimmed, time-stretched,
// reversed, faded, weighted and summed. Sources come from the caller's factory; the mixer never
// opens a media file itself.

#include <atomic>
#include <cstdint>
#include <vector>

#include "media/audio_mix_plan.h"
#include "media/pcm_source.h"

namespace audiomix {

struct MixOptions {
  bool noPreroll = false;      // seek exactly to the first wanted source time
  bool sourceFailed = false;   // out: a source reported a failure after it was read; never cleared
  int64_t prerollTicks = 0;    // seek this far ahead of the first wanted time; <= 0 means 0.2 s
};

// Frame k of `out` is timeline time start + k / 48000 s. length <= 0: no end. Nothing written
// leaves `out` empty; frames below the highest written one that nobody wrote are 0. A set cancel
// flag returns at the next check with `out` incomplete (callers discard it).
void renderMixPcm(MixOptions& options, const AudioMixPlan& plan, const PcmSourceFactory& factory,
                  std::vector<int16_t>& out, const std::atomic<bool>* cancel, int64_t start, int64_t length);

// One list of segments (one track). In an overlap of two segments the earlier one keeps its sound.
void renderPcmItems(MixOptions& options, const std::vector<MixSegment>& items, int32_t rate, int32_t channels,
                    const PcmSourceFactory& factory, std::vector<int16_t>& out, const std::atomic<bool>* cancel,
                    int64_t start, int64_t length);

}  // namespace audiomix
