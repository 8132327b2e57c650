// Checks of what a recording of the sound server's monitor holds against what the sound output
// reported of the device, shared by the sound device tests and the tests of the whole program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/audiomix_audio_out.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

// A stop as it was asked for, by a key press or a call: how much of the sound the device had played
// at that moment (audiomix::heardFramesAt; -1 unknown), and how long the asking thread and the
// sound server waited for a processor during the stop (a busy machine's share of it; the render
// thread's is StopTimes::writerWaitUs; 0 unknown).
struct AskedStop {
  int64_t heardFrames = -1;
  int64_t callerWaitUs = 0;
  int64_t serverWaitUs = 0;
};

// A tone of `amplitude` heard over `run`, which begins `from` frames into the playback, holds no
// more than the device had played of it when the stop was asked for, and what a quick stop lets play
// meanwhile (50 ms: the render thread sees the request at once and drops what the device holds); a
// stop that plays on is heard wherever it plays on, before the drop or after it. Nor more than the
// device had played when it was dropped, by its own delay read just before the drop: a drop that let
// the device play on adds what the device still held. Both by 50 ms (the sink records a few ms ahead
// of what the device says was heard). More is the machine's only as far as the time the threads of
// the stop were kept from a processor explains it (the sound server's, for no longer than the drop's
// call lasted: a server held up renders on until it handles the drop), or where the device had stood
// still before the drop (a server stalled then plays what it holds when it wakes, before it sees the
// drop). Less is the device's too: a starved server's delay is an estimate that runs on with the
// clock.
inline void expectHeardUpToTheStop(const std::vector<int16_t>& pcm, const soundfx::SoundRun& run, int64_t from,
                                   const audiomix::StopTimes& stop, const AskedStop& asked, RealTimeBounds& bounds,
                                   const std::string& what, double amplitude = 8000.0) {
  ASSERT_GE(stop.heardFrames, 0) << what << ": the device gave no reading before the drop";
  constexpr double kSlack = 2400.0, kQuickStop = 2400.0;
  const double recorded = soundfx::toneFrames(pcm, amplitude, run.first, run.last);
  const double played = static_cast<double>(stop.heardFrames - from);
  const double askedPlayed = static_cast<double>(asked.heardFrames - from);
  const int64_t serverUs = std::min<int64_t>(asked.serverWaitUs, stop.deviceUs);
  const double machine = static_cast<double>(asked.callerWaitUs + stop.writerWaitUs + serverUs) * 48.0 / 1000.0;
  const std::string heard =
      what + ": " + std::to_string(recorded / 48.0) + " ms of it recorded; the device had played " +
      (asked.heardFrames >= 0 ? std::to_string(askedPlayed / 48.0) + " ms" : std::string("none")) +
      " of it when the stop was asked for and " + std::to_string(played / 48.0) +
      " ms when it was dropped; the drop's call took " + std::to_string(stop.deviceUs / 1000) +
      " ms; waits for a processor during the stop: the caller's " + std::to_string(asked.callerWaitUs / 1000) +
      " ms, the writer's " + std::to_string(stop.writerWaitUs / 1000) + " ms, the sound server's " +
      std::to_string(asked.serverWaitUs / 1000) + " ms";
  // Whether `recorded` is within `most`: else a fault of ours, unless the machine explains the rest.
  const auto within = [&](double most, double excused, const std::string& bound) {
    if (recorded <= most) return;
    if (recorded <= most + excused) {
      bounds.device(false, heard + " (" + bound + ", the machine's)");
    } else {
      ADD_FAILURE() << heard << " (" << bound << ")";
    }
  };
  if (stop.deviceIdleUs >= 0 && stop.deviceIdleUs < 50'000) {
    within(played + kSlack, static_cast<double>(serverUs) * 48.0 / 1000.0, "more than the drop left");
    if (asked.heardFrames >= 0) {
      within(askedPlayed + kQuickStop + kSlack, machine, "more than a quick stop lets play after it was asked for");
    } else {
      bounds.device(false, heard + " (the device played none of the sound when the stop was asked for)");
    }
  } else {
    bounds.device(recorded <= played + kSlack, heard + " (its count stood still for " +
                                                   std::to_string(stop.deviceIdleUs / 1000) + " ms before the drop)");
  }
  bounds.device(recorded >= played - kSlack, heard);
}
