// How much of a playback's sound the device had played at a given moment, from the latest reading
// of its clock: what a stop asked for at that moment may still let be heard is measured from here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/audiomix_audio_out.h"

namespace audiomix {

// Frames of the sound of the playback that began at `startTicks` the device had played at `at`
// (on the clock of audioCounterNow()): the sound heard at the reading, carried on by the time since
// while the device plays it, by no more than the device's buffer (a device not written to since
// plays out what it holds and stops). -1 when the reading says nothing of it: none written yet, or
// the device plays none of the sound (it has not begun, or paused).
inline int64_t heardFramesAt(const AudioClock& clock, int64_t at, int64_t startTicks) {
  if (clock.valid != 1 || clock.heardSince == 0) return -1;
  const int64_t bufferTicks = static_cast<int64_t>(clock.bufferFrames) * 10'000'000 / 48'000;
  int64_t heard = clock.position + std::clamp<int64_t>(at - clock.counterTime, 0, bufferTicks);
  if (clock.end > 0) heard = std::min(heard, clock.end);
  const auto frames = [](int64_t ticks) { return static_cast<int64_t>(static_cast<double>(ticks) / 1e7 * 48000.0); };
  return std::max<int64_t>(0, std::llround(static_cast<double>(heard) / 1e7 * 48000.0) - frames(startTicks));
}

}  // namespace audiomix
