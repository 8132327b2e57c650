#pragma once
// Playback of a mix plan through the default sound device, with a clock the picture follows.
// Each playback runs two threads: a feeder that renders the plan in 8-second blocks into a ring of
// 2 s, and a render thread that moves the ring into the device and keeps the clock snapshot.
// Every playback has its own context (plan and factory copies, stop and cancel flags, counters),
// so a feeder that outlives its stop can never touch the ring or the clock of a later playback.

#include <cstdint>
#include <memory>

#include "media/audio_mix_plan.h"
#include "media/pcm_source.h"

namespace audiomix {

// Times are 100-ns units; `counterTime` is on the clock of audioCounterNow().
struct AudioClock {
  int32_t generation = 0;   // of the playback that wrote it
  int64_t position = 0;     // timeline time being heard
  int64_t counterTime = 0;  // when the snapshot was taken
  int64_t end = 0;          // the plan's length, 0 unknown
  int32_t glitches = 0;     // gaps heard after the sound began: the ring ran dry or the device underran
  int32_t valid = 0;        // 1 in every written snapshot
  bool playing = false;     // real sound has been written
  bool atEnd = false;       // the feeder is done and every frame up to the end was written
  uint64_t clockFrequency = 0;
  uint32_t bufferFrames = 0;
  // Frames the device has played for this output since it was made, every playback's, silence
  // included, as this clock counts them: every frame written less the device's delay.
  int64_t deviceFrames = 0;
  // Frames the device itself reports played at the same reading (its hardware pointer, from
  // ALSA's status): the device's own clock, which a starved sound server slows. Unlike
  // deviceFrames it counts this playback alone, from the opening of its stream, so only
  // differences of readings within one playback mean anything. `counterTime` is the time stamp of
  // that reading.
  int64_t hardwareFrames = 0;
  // The device's own underruns in this playback; each one while the sound plays is also a glitch.
  int32_t deviceUnderruns = 0;
  // Whose each gap was. The ring running dry while the sound plays (the feeder was behind) is
  // ours; so is a device underrun that followed a late write of ours: our writer came back more
  // than a device buffer's time after its last pass that left the buffer full, the time its thread
  // waited for a processor aside. An underrun with our writer on time is the machine's (a starved or
  // stalled sound server).
  int32_t ringDry = 0;
  int32_t lateUnderruns = 0;
  // How late our writer was at worst in this playback, in µs, by that measure (0: never late).
  int32_t writerLateMaxUs = 0;
  // Since when the device plays the sound it was given (audioCounterNow; 0 while it plays none of
  // it): its own count of frames played had passed what came before the sound, and this clock's
  // position had moved since. From its first sound, or again after it paused: it was brought back
  // from an underrun or a suspend, or its count stood still for 0.3 s (a starved or stalled sound
  // server). Until then `position` is an estimate of the device's delay and may stand anywhere: a
  // sound server may take up a new stream only seconds after it was opened, and what it heard
  // meanwhile is nothing.
  int64_t heardSince = 0;
  // How long the device's own count stood still before it first played this playback's sound, µs
  // after the device was started: the device's own start delay (0 until it played).
  int32_t deviceStartUs = 0;
  // Times the device stream was brought back after an underrun or a suspend in this playback (on a
  // sound server each one opens a new stream, which a server slow to take up streams plays late),
  // times its count stood still, and how long, in all, it then played none of the sound, µs.
  int32_t deviceRecoveries = 0;
  int32_t deviceStalls = 0;
  int32_t devicePausedUs = 0;
  // The longest the device's own count stood still while it played the sound, µs: a sound server
  // starved for a moment (the sound heard then falls behind the picture by as much).
  int32_t deviceIdleMaxUs = 0;
  // Frames of silence the device was given before the first sound of this playback, its first
  // buffer included: how long the sound was held back after the device began to play. Beside it
  // how long the feeder waited for a processor before its first sound reached the ring (µs), a
  // busy machine's share of that wait.
  int64_t silenceBeforeSound = 0;
  int32_t feederWaitBeforeSoundUs = 0;
  // How long after the ring held enough sound to begin (or 0.3 s of waiting for it had passed) the
  // device was started, in µs, less the time our thread waited for a processor meanwhile.
  int32_t startLagUs = 0;
};

// The last stop: how long it took, in µs, in all, until the render thread stopped writing (the
// render thread sees the request at its next wake), and inside the calls that drop and close the
// device stream (they wait for the sound server's answer, which a starved server delays; a drop that
// let the device play on would be timed here too). And what the device had played of the sound.
struct StopTimes {
  int32_t totalUs = 0;
  int32_t writerUs = 0;
  int32_t deviceUs = 0;
  // Frames of the playback's sound the device had played when it was dropped: the sound written
  // less the device's delay read just before the drop. Nothing after them may be heard. -1 when
  // the device gave no reading.
  int64_t heardFrames = -1;
  // How long the device's own count of frames played had stood still when it was dropped, in µs
  // (-1 unknown): a sound server stalled then plays what it holds when it wakes, before it sees
  // the drop.
  int32_t deviceIdleUs = -1;
  // How long the feeder thread, which the stop waits to end, waited for a processor meanwhile, in
  // µs: a busy machine's share of the stop (0 when unknown).
  int32_t feederWaitUs = 0;
  // The same of the render thread, which the stop joins, from the request to its last work (its
  // waits inside the drop and close included: deviceUs leaves them out); and how long the join
  // took after that work, while the system ended the thread (on a busy machine, mostly the
  // thread's further wait for a processor).
  int32_t writerWaitUs = 0;
  int32_t writerExitUs = 0;
  // The same for the feeder: how long its join took after it said it had ended, from then or from
  // the render thread's join, whichever came later (on a busy machine, its wait for a processor to
  // end on after it woke the stop).
  int32_t feederExitUs = 0;
};

// The monotonic clock of AudioClock.counterTime, in 100-ns units.
int64_t audioCounterNow();

class AudioOut {
 public:
  struct Impl;

  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Stops any playback, then plays `plan` from `startTicks`. True when the device opened and both
  // threads run; false (and nothing runs) when no device could be opened.
  bool start(const AudioMixPlan& plan, const PcmSourceFactory& factory, int64_t startTicks, int32_t generation);
  // Ends the playback; harmless when nothing plays. The render thread is joined; the feeder is
  // waited for up to 5 s and then joined, or detached when it is stuck in a decode.
  void stop();
  bool isRunning() const;
  // False (out untouched) when not running; otherwise the last snapshot (cleared until the render
  // thread wrote its first one).
  bool clock(AudioClock& out) const;
  int32_t stopLatencyUs() const;  // lastStop().totalUs
  StopTimes lastStop() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace audiomix
