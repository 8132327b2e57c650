// The sound the speech tool reads: the whole timeline mixed at the editor's 48 kHz stereo on a
// worker thread, then converted to 16 kHz mono. Stereo material whose channels cancel each other
// when mixed down (one channel inverted) is heard through its left channel alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "media/audio_mix_plan.h"

// Shared by the auto-caption command and its audio worker. The worker writes the result fields
// before it sets `done`; the command reads them only after the join.
struct CaptionMixJob {
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::atomic<std::int32_t> phase{0};  // 0 mixing, 1 converting to 16 kHz
  AudioMixPlan plan;                   // a copy of the timeline's plan, 48000 Hz, 2 channels
  std::vector<std::int16_t> speechPcm;  // 16 kHz mono
  bool empty = false;                  // the mix produced no sample
  bool mixFailed = false;              // reading a source failed during the mix
  bool convertedOk = false;
  bool leftOnly = false;
  std::u16string error;                // the conversion's error text
};

// The worker thread's body: mixes the whole plan (never cancelled midway), then converts unless the
// mix was empty or failed or cancel was asked meanwhile.
void captionAudioWorker(CaptionMixJob* job);

// 48 kHz stereo to 16 kHz mono; the left channel alone when the down-mix has less than a quarter
// of its energy. False with the resampler's error text when nothing could be converted.
bool prepareSpeechPcm(const std::vector<std::int16_t>& mix, std::vector<std::int16_t>& output, std::u16string* error,
                      bool* leftOnly);
