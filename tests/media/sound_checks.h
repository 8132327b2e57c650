// Checks of what a recording of the sound server's monitor holds against what the sound output
// reported of the device, shared by the sound device tests and the tests of the whole program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/audiomix_audio_out.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

// A tone of `amplitude` heard over `run`, which begins `from` frames into the playback, holds no
// more than the device had played of it when it was dropped, by the device's own delay read just
// before the drop: a stop that let the device play on adds what the device still held (the sink
// records a few ms ahead of what it says was heard). Unless the device had stood still before the
// drop: a server stalled then plays what it holds when it wakes, before it sees the drop. Less is
// the device's too: a starved server's delay is an estimate that runs on with the clock.
inline void expectHeardUpToTheDrop(const std::vector<int16_t>& pcm, const soundfx::SoundRun& run, int64_t from,
                                   const audiomix::StopTimes& stop, RealTimeBounds& bounds, const std::string& what,
                                   double amplitude = 8000.0) {
  ASSERT_GE(stop.heardFrames, 0) << what << ": the device gave no reading before the drop";
  const double recorded = soundfx::toneFrames(pcm, amplitude, run.first, run.last);
  const double played = static_cast<double>(stop.heardFrames - from);
  const std::string heard = what + ": " + std::to_string(recorded / 48.0) + " ms of it recorded; the device had played " +
                            std::to_string(played / 48.0) + " ms of it when it was dropped";
  if (stop.deviceIdleUs >= 0 && stop.deviceIdleUs < 50'000) {
    EXPECT_LE(recorded, played + 2400.0) << heard;
  } else {
    bounds.device(recorded <= played + 2400.0, heard + " (its count stood still for " +
                                                    std::to_string(stop.deviceIdleUs / 1000) + " ms before the drop)");
  }
  bounds.device(recorded >= played - 2400.0, heard);
}
