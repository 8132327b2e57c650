#include "media/audiomix_audio_out.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/audiomix_mixer.h"
#include "platform/alsa_pcm.h"
#include "platform/run_queue_wait.h"

namespace audiomix {

namespace {

constexpr int64_t kRingCapacity = 96'000;  // frames: 2 s
constexpr int64_t kRingSlots = kRingCapacity + 1;  // one slot stays empty so full and empty differ
constexpr int64_t kChannels = 2;
constexpr int64_t kBlockTicks = 80'000'000;  // the feeder renders 8 s per mixer call
constexpr int64_t kCopyFrames = 4'800;        // at most 0.1 s per hold of the ring lock
constexpr int kWakeMs = 30;                    // the render thread wakes at least this often
constexpr int64_t kPrerollTicks = 3'000'000;   // the device waits at most 0.3 s for the first sound,
constexpr int kPrerollTryMs = 5;               // looking again this often

// The device's buffer: long enough that a sound server slow to take up a stream again after an
// underrun is seldom starved into another (each recovery is a new stream it may play late), short
// enough that a stop or a seek is heard at once. Its latency is in the device's delay, which the
// clock counts.
constexpr uint32_t kDeviceBufferUs = 200'000;

// A device whose own count of frames played stood still this long, with our writer on time, has
// paused: a sound server starved or stalled. Its count moves many times a second while it plays.
constexpr int64_t kDevicePausedTicks = 3'000'000;

int64_t truncFrames(int64_t ticks) { return static_cast<int64_t>(static_cast<double>(ticks) / 1e7 * 48000.0); }
int64_t framesToTicks(int64_t frames) { return frames * 10'000'000 / 48'000; }

}  // namespace

int64_t audioCounterNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

// One playback: everything its two threads read or write besides the shared ring and clock.
struct Playback {
  AudioMixPlan plan;
  PcmSourceFactory factory;
  int64_t startTicks = 0;
  int64_t startFrame = 0;
  int32_t generation = 0;
  uint64_t serial = 0;  // owner tag of the ring; unique per playback even if generations repeat

  std::atomic<bool> stopRequested{false};
  std::atomic<bool> cancelMix{false};
  std::atomic<bool> feederDone{false};
  std::atomic<int64_t> endFrames{0};
  std::atomic<int64_t> framesWritten{0};
  std::atomic<int32_t> glitches{0};
  // Render thread only: frames of silence written, the underruns the device reported, and the
  // gaps' owners (see AudioClock).
  int64_t silenceFrames = 0;
  int64_t silenceBeforeSound = 0;
  int32_t deviceUnderruns = 0;
  int32_t deviceRecoveries = 0;
  int32_t deviceStalls = 0;
  int64_t deviceIdleMax = 0;  // 100-ns units
  int32_t ringDry = 0;
  int32_t lateUnderruns = 0;
  int64_t writerLateMax = 0;  // 100-ns units
  // How long the feeder waited for a processor before its first copy into the ring, ns; -1 before.
  std::atomic<int64_t> feederWaitBeforeSound{-1};
  // The frames the ring must hold before the sound begins (see renderMain), when it first held them
  // or the feeder was done (audioCounterNow; 0 before), and how long after that the device was
  // started (render thread only; -1 before).
  int64_t beginFrames = 1;
  std::atomic<int64_t> soundReadyAt{0};
  int64_t startLag = -1;
  // When the render thread left its loop (audioCounterNow; 0 while it writes) and how long the
  // device's drop and close took after that (100-ns units); read by stop() once it joined it.
  std::atomic<int64_t> writerStoppedAt{0};
  std::atomic<int64_t> deviceCloseTicks{0};
  std::atomic<int64_t> heardAtDrop{-1};  // StopTimes::heardFrames
  std::atomic<int64_t> idleAtDrop{-1};   // StopTimes::deviceIdleUs, 100-ns units

  // The feeder thread's id (0 until it runs) and its wait for a processor when it ended (ns; -1
  // before): stop() leaves the feeder's share of a busy machine out of its own time.
  std::atomic<int> feederThreadId{0};
  std::atomic<int64_t> feederWaitAtExit{-1};
  // The same of the render thread, which stop() joins, and when it had done its last work
  // (audioCounterNow; 0 before).
  std::atomic<int> renderThreadId{0};
  std::atomic<int64_t> renderWaitAtExit{-1};
  std::atomic<int64_t> renderEndedAt{0};
  std::atomic<int64_t> feederEndedAt{0};  // its last work done, as it says it has ended

  // Lets stop() wait for the feeder with a time limit.
  std::mutex exitLock;
  std::condition_variable exitSignal;
  bool feederExited = false;
};

struct AudioOut::Impl {
  std::vector<int16_t> ring = std::vector<int16_t>(static_cast<size_t>(kRingSlots * kChannels), 0);
  // One thread moves each index: the feeder writeIndex, the render thread readIndex. The feeder
  // copies in under ringLock, which a new playback takes to reset the ring and its owner (a feeder
  // let go may still be copying); the render thread takes out without it, so it never waits for a
  // feeder that a busy machine preempted in the middle of a copy.
  std::atomic<uint64_t> readIndex{0};
  std::atomic<uint64_t> writeIndex{0};
  uint64_t ringOwner = 0;  // serial of the playback the ring's content belongs to
  std::mutex ringLock;

  mutable std::mutex clockLock;
  AudioClock clockSnapshot;

  std::atomic<bool> running{false};
  std::atomic<uint32_t> bufferFrames{0};
  std::shared_ptr<Playback> current;
  std::thread feederThread;
  std::thread renderThread;
  int wakeFd = alsapcm::makeWakeFd();
  uint64_t nextSerial = 0;
  // Frames the device played for earlier playbacks, by the clock's count.
  std::atomic<int64_t> devicePlayedBefore{0};
  StopTimes lastStop;

  ~Impl() { alsapcm::closeWake(wakeFd); }

  // Seen from either thread, never more than the ring holds: the other index may move on meanwhile.
  int64_t framesHeld() const {
    return static_cast<int64_t>((writeIndex.load() + kRingSlots - readIndex.load()) % kRingSlots);
  }
  // Frames copied into the ring at writeIndex (the feeder, under ringLock), or out of it at
  // readIndex (the render thread), in at most two pieces (the ring wraps); each index moves only
  // after its copy, so the other thread never sees frames not yet copied, or reuses ones not yet read.
  void putFrames(const int16_t* from, int64_t n) {
    const uint64_t at = writeIndex.load();
    const int64_t first = std::min<int64_t>(n, kRingSlots - static_cast<int64_t>(at));
    std::copy_n(from, first * kChannels, ring.begin() + static_cast<std::ptrdiff_t>(at) * kChannels);
    std::copy_n(from + first * kChannels, (n - first) * kChannels, ring.begin());
    writeIndex.store((at + static_cast<uint64_t>(n)) % kRingSlots);
  }
  void takeFrames(int16_t* to, int64_t n) {
    const uint64_t at = readIndex.load();
    const int64_t first = std::min<int64_t>(n, kRingSlots - static_cast<int64_t>(at));
    std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(at) * kChannels, first * kChannels, to);
    std::copy_n(ring.begin(), (n - first) * kChannels, to + first * kChannels);
    readIndex.store((at + static_cast<uint64_t>(n)) % kRingSlots);
  }
  void clearClock() {
    std::lock_guard<std::mutex> lock(clockLock);
    clockSnapshot = AudioClock{};
  }
};

namespace {

#ifdef KD_AUDIO_TEST_SEAMS
// A test holds the feeder after its first copy for KD_AUDIOTEST_FEEDER_PAUSE_MS, as a busy
// machine's scheduler may.
void testPauseAfterFirstCopy() {
  const char* ms = std::getenv("KD_AUDIOTEST_FEEDER_PAUSE_MS");
  if (ms != nullptr && *ms != '\0') std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}
#endif

void feederMain(std::shared_ptr<AudioOut::Impl> impl, std::shared_ptr<Playback> pb) {
  MixOptions options;
  options.noPreroll = std::getenv("KD_CUT_NOPREROLL") != nullptr;
  const int64_t total = pb->plan.totalLength;
  int64_t cursor = std::max<int64_t>(0, pb->startTicks);
  std::vector<int16_t> buffer;
  const platform::RunQueueWait processorWait;
  pb->feederThreadId = platform::RunQueueWait::currentThreadId();
  try {
    pb->endFrames = total >= 1 ? truncFrames(total) : 0;
    bool owner = true;
    while (owner) {
      if (pb->stopRequested || pb->cancelMix) break;
      if (total >= 1 && cursor >= total) break;
      int64_t block = kBlockTicks;
      if (total > 0 && cursor + block > total) block = total - cursor;
      if (block < 1) break;
      renderMixPcm(options, pb->plan, pb->factory, buffer, &pb->cancelMix, cursor, block);
      if (pb->cancelMix || pb->stopRequested) break;
      // The mixer stops at the last sound; the block must be whole. Counting block frames as the
      // difference of the truncated ends keeps the sum of all blocks equal to the plan's frames, so
      // the end of a plan with an odd length is still reached.
      const int64_t frames = truncFrames(cursor + block) - truncFrames(cursor);
      buffer.resize(static_cast<size_t>(std::max<int64_t>(0, frames) * kChannels), 0);

      int64_t done = 0;
      while (done < frames && !pb->stopRequested) {
        int64_t n = 0;
        {
          std::lock_guard<std::mutex> lock(impl->ringLock);
          if (impl->ringOwner != pb->serial) {
            owner = false;  // a later playback took the ring
            break;
          }
          n = std::min({kCopyFrames, frames - done, kRingCapacity - impl->framesHeld()});
          impl->putFrames(buffer.data() + done * kChannels, n);
          if (pb->soundReadyAt == 0 && impl->framesHeld() >= pb->beginFrames) pb->soundReadyAt = audioCounterNow();
        }
        if (n > 0 && pb->feederWaitBeforeSound < 0) pb->feederWaitBeforeSound = processorWait.totalNs();
#ifdef KD_AUDIO_TEST_SEAMS
        if (done == 0 && n > 0 && cursor == std::max<int64_t>(0, pb->startTicks)) testPauseAfterFirstCopy();
#endif
        done += n;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      cursor += block;
    }
  } catch (...) {
    pb->endFrames = 0;
  }
  if (pb->soundReadyAt == 0) pb->soundReadyAt = audioCounterNow();
  pb->feederDone = true;
  pb->feederWaitAtExit = processorWait.totalNs();
  pb->feederEndedAt = audioCounterNow();
  {
    std::lock_guard<std::mutex> lock(pb->exitLock);
    pb->feederExited = true;
  }
  pb->exitSignal.notify_all();
}

void renderMain(std::shared_ptr<AudioOut::Impl> impl, std::shared_ptr<Playback> pb, alsapcm::StreamPtr stream,
                uint32_t bufferFrames) {
  std::vector<int16_t> scratch(static_cast<size_t>(bufferFrames) * kChannels, 0);
  // Times of this thread's own, less its waits for a processor: those are a busy machine's.
  const platform::RunQueueWait processorWait;
  pb->renderThreadId = platform::RunQueueWait::currentThreadId();
  // Every frame handed to the device, silence included, and the device's last readings.
  int64_t allWritten = 0;
  alsapcm::PlaybackStatus last;
  // Start with a buffer of silence, so the device has something to play while the feeder works.
  if (const long first = alsapcm::write(*stream, scratch.data(), bufferFrames); first >= 0) {
    allWritten = first;
    pb->silenceBeforeSound = first;
  } else {
    alsapcm::recover(*stream, static_cast<int>(first));
  }

  // The sound begins once the feeder has filled the ring (Playback::beginFrames held, or the
  // feeder done). Until then the device plays silence; it is started after 300 ms at the latest.
  const auto enoughHeld = [&] { return pb->feederDone || impl->framesHeld() >= pb->beginFrames; };
  const int64_t beganAt = audioCounterNow();
  const int64_t waitedAtBegin = processorWait.totalNs();
  // How long after the sound could begin (or the 300 ms had passed without it) the device started.
  const auto noteStartLag = [&] {
    const int64_t ready = pb->soundReadyAt;
    const int64_t due = ready > 0 ? std::clamp(ready, beganAt, beganAt + kPrerollTicks) : beganAt + kPrerollTicks;
    pb->startLag =
        std::max<int64_t>(0, audioCounterNow() - due - (processorWait.totalNs() - waitedAtBegin) / 100);
  };
  // Until the clock says so, not for a count of tries: on a busy machine every sleep runs over.
  while (!pb->stopRequested && !enoughHeld()) {
    const int64_t left = beganAt + kPrerollTicks - audioCounterNow();
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(left / 10, kPrerollTryMs * 1000)));
  }
  bool needStart = true;
  bool hadSound = false;
  // Whether the device plays the sound it was given (see AudioClock::heardSince): the frames its
  // own count must pass first (-1: the silence before the sound; after a recovery everything written
  // before it), and this clock's heard frames when its count passed them (-1 before).
  int64_t heardSince = 0;
  int64_t mustPlayPast = -1;
  int64_t heardWhenPassed = -1;
  int64_t deviceStartedAt = 0;
  int64_t deviceStartTicks = -1;
  // Since when the device, after it had begun, plays none of the sound (brought back from an
  // underrun, or its count standing still; 0 while it plays), and how long it did so before.
  int64_t pausedAt = 0;
  int64_t pausedFor = 0;
  int64_t silenceSinceSound = 0;  // frames written after the last frame of sound
  int64_t playedMovedAt = 0;      // when the device's count of frames played last moved
  // Until when the device can play without us: a buffer's time after our last pass that left its
  // buffer full, or after its start (audioCounterNow; 0 while it is stopped). A pass of ours after
  // that time is late, the device may have run dry waiting for it; but the time this thread waited
  // for a processor meanwhile is a busy machine's, not ours. (A sound server's own reports of what it
  // holds run on with the clock while it stands still; our writer's punctuality does not depend on
  // them.)
  const int64_t bufferTicks = framesToTicks(bufferFrames);
  int64_t coveredUntil = 0;
  int64_t waitedAtCover = 0;  // ns
  const auto noteFull = [&] {
    coveredUntil = audioCounterNow() + bufferTicks;
    waitedAtCover = processorWait.totalNs();
  };
  const auto lateNow = [&] {
    if (coveredUntil == 0) return int64_t{0};
    const int64_t late = audioCounterNow() - coveredUntil - (processorWait.totalNs() - waitedAtCover) / 100;
    pb->writerLateMax = std::max(pb->writerLateMax, late);
    return late;
  };
  // Sound taken from the ring that the device has not accepted yet (its write failed or took fewer
  // frames): it stays at the start of the scratch buffer and leads the next write, so an underrun
  // loses no sound and the plan's end is still reached.
  int64_t carried = 0;
  const auto pastEnd = [&](int64_t more) {
    return pb->endFrames > 0 && pb->framesWritten + more >= pb->endFrames - pb->startFrame;
  };
  // Brings the device back after an xrun or a suspend, to be started again after the next write.
  // A device that underran while the sound played let a gap be heard, whatever starved it; it is
  // ours when our writer came late, the machine's when it came on time.
  const auto recoverDevice = [&](long error) {
    if (error == -EPIPE) {
      ++pb->deviceUnderruns;
      if (lateNow() > 0) ++pb->lateUnderruns;
      if (hadSound && !pastEnd(carried)) ++pb->glitches;
    }
    needStart = true;
    coveredUntil = 0;
    // A new stream on a sound server: heard again once it plays what follows.
    ++pb->deviceRecoveries;
    if (pausedAt == 0 && heardSince != 0) pausedAt = audioCounterNow();
    heardSince = 0;
    mustPlayPast = allWritten;
    heardWhenPassed = -1;
    return alsapcm::recover(*stream, static_cast<int>(error));
  };

  while (!pb->stopRequested) {
    if (needStart) {
      if (pb->startLag < 0) noteStartLag();  // the start itself waits for the sound server
      needStart = !alsapcm::start(*stream);
      if (!needStart) noteFull();
      if (!needStart && deviceStartedAt == 0) deviceStartedAt = audioCounterNow();
    }
    const int woke = alsapcm::wait(*stream, impl->wakeFd, kWakeMs);
    if (pb->stopRequested || woke == 2 || woke < 0) break;
    lateNow();
    long avail = alsapcm::avail(*stream);
    if (avail < 0) {
      if (!recoverDevice(avail)) {
        impl->running = false;
        break;
      }
      avail = alsapcm::avail(*stream);
      if (avail < 0) continue;
    }
    // A device that takes nothing (its buffer full: it plays slowly, or not at all, as a suspended
    // sink or a stalled sound server does) is read and reported all the same, so the clock shows it
    // standing still and the stall check below sees it pause.
    const int64_t want = std::min<int64_t>(avail, bufferFrames);
    long written = 0;
    if (want > 0) {
      int64_t held = std::min(carried, want);
      if (held < want) {
        // Whatever the feeder has copied in is here; a ring without enough for this period ran dry.
        const int64_t take = hadSound || enoughHeld() ? std::min(impl->framesHeld(), want - held) : 0;
        impl->takeFrames(scratch.data() + held * kChannels, take);
        held += take;
      }
      if (held < want) {
        std::fill(scratch.begin() + held * kChannels, scratch.begin() + want * kChannels, int16_t{0});
        pb->silenceFrames += want - held;
        // Silence after the last frame of the plan is the end, not an underrun.
        if (hadSound && pb->endFrames > 0 && !pastEnd(held)) {
          ++pb->glitches;
          ++pb->ringDry;
        }
      }
      if (held > 0) hadSound = true;
      carried = std::max(carried, held);

      written = alsapcm::write(*stream, scratch.data(), static_cast<unsigned long>(want));
      if (written == -EAGAIN) written = 0;
      if (written < 0) {
        if (!recoverDevice(written)) {
          impl->running = false;
          break;
        }
        continue;
      }
      const int64_t soundWritten = std::min<int64_t>(held, written);
      if (!hadSound) pb->silenceBeforeSound += written;
      silenceSinceSound = soundWritten > 0 ? written - soundWritten : silenceSinceSound + written;
      carried -= soundWritten;
      if (carried > 0) {
        std::copy(scratch.begin() + soundWritten * kChannels, scratch.begin() + (soundWritten + carried) * kChannels,
                  scratch.begin());
      }
      pb->framesWritten += soundWritten;
      allWritten += written;
    }

    alsapcm::PlaybackStatus status;
    const bool statusRead = alsapcm::playbackStatus(*stream, status);
    if (!statusRead) {
      status = last;  // the device's counts stand; its delay is not known
      status.delayFrames = 0;
      status.monotonicNs = 0;
    }
    const int64_t now = audioCounterNow();
    // The longest the device's count stood still while it played, as two readings of ours saw it.
    if (statusRead && heardSince != 0 && status.playedFrames == last.playedFrames && playedMovedAt > 0)
      pb->deviceIdleMax = std::max(pb->deviceIdleMax, now - playedMovedAt);
    if (statusRead && status.playedFrames != last.playedFrames) playedMovedAt = now;
    if (heardSince != 0 && playedMovedAt > 0 && now - playedMovedAt > kDevicePausedTicks) {
      // Heard again once its count moves on and the estimate of what it heard with it.
      ++pb->deviceStalls;
      pausedAt = playedMovedAt;
      heardSince = 0;
      mustPlayPast = status.playedFrames;
      heardWhenPassed = -1;
    }
    last = status;
    if (!needStart && written == avail) noteFull();
    // Prefer the device's own time stamp of the reading; fall back to now when the device gave
    // none or one that is not on our clock.
    int64_t counter = status.monotonicNs / 100;
    if (counter <= 0 || counter > now || now - counter > 10'000'000) counter = now;
    // What the device still holds of the sound: its delay less the silence written after the last
    // frame of sound (the end of the plan, or a ring that ran dry), which comes last. And never more
    // than the device's own count says it played past the silence before the sound: a sound server
    // that has just taken up a stream estimates its delay from stale timing for a while.
    const int64_t heard = std::min(
        pb->framesWritten - std::clamp<int64_t>(status.delayFrames - silenceSinceSound, 0, pb->framesWritten),
        std::max<int64_t>(0, status.playedFrames - pb->silenceBeforeSound));
    if (heardSince == 0 && hadSound && statusRead &&
        status.playedFrames > (mustPlayPast >= 0 ? mustPlayPast : pb->silenceBeforeSound)) {
      // The device's count has passed what came before the sound; the estimate of what it heard
      // holds once it moves on from there.
      if (heardWhenPassed < 0) {
        heardWhenPassed = heard;
      } else if (heard > heardWhenPassed) {
        heardSince = counter;
        if (pausedAt > 0) pausedFor += std::max<int64_t>(0, counter - pausedAt);
        pausedAt = 0;
        // The device's own share of the wait: what it took beyond playing the silence it was given.
        if (deviceStartTicks < 0 && deviceStartedAt > 0)
          deviceStartTicks = std::max<int64_t>(0, counter - deviceStartedAt - framesToTicks(pb->silenceBeforeSound));
      }
    }
    AudioClock snap;
    snap.generation = pb->generation;
    snap.position = static_cast<int64_t>(static_cast<double>(pb->startFrame + heard) / 48000.0 * 1e7);
    snap.counterTime = counter;
    snap.end = static_cast<int64_t>(static_cast<double>(pb->endFrames) / 48000.0 * 1e7);
    snap.glitches = pb->glitches;
    snap.valid = 1;
    snap.playing = pb->framesWritten > 0;
    snap.atEnd = pb->feederDone && pb->endFrames > 0 && pb->framesWritten >= pb->endFrames - pb->startFrame;
    snap.clockFrequency = 10'000'000;
    snap.bufferFrames = bufferFrames;
    snap.deviceFrames = impl->devicePlayedBefore + std::max<int64_t>(0, allWritten - status.delayFrames);
    snap.hardwareFrames = status.playedFrames;
    snap.deviceUnderruns = pb->deviceUnderruns;
    snap.heardSince = heardSince;
    snap.deviceStartUs =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(0, deviceStartTicks) / 10, INT32_MAX));
    snap.deviceRecoveries = pb->deviceRecoveries;
    snap.deviceStalls = pb->deviceStalls;
    snap.deviceIdleMaxUs = static_cast<int32_t>(std::min<int64_t>(pb->deviceIdleMax / 10, INT32_MAX));
    const int64_t pausedNow = pausedAt > 0 ? std::max<int64_t>(0, now - pausedAt) : 0;
    snap.devicePausedUs = static_cast<int32_t>(std::min<int64_t>((pausedFor + pausedNow) / 10, INT32_MAX));
    snap.ringDry = pb->ringDry;
    snap.lateUnderruns = pb->lateUnderruns;
    snap.writerLateMaxUs = static_cast<int32_t>(std::min<int64_t>(pb->writerLateMax / 10, INT32_MAX));
    snap.silenceBeforeSound = pb->silenceBeforeSound;
    snap.feederWaitBeforeSoundUs = static_cast<int32_t>(std::max<int64_t>(0, pb->feederWaitBeforeSound) / 1000);
    snap.startLagUs = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(0, pb->startLag) / 10, INT32_MAX));
    {
      std::lock_guard<std::mutex> clockGuard(impl->clockLock);
      impl->clockSnapshot = snap;
    }
  }
  pb->writerStoppedAt = audioCounterNow();
  // What the device still held is dropped unplayed: the last frames written, the silence after the
  // last sound first.
  const int64_t dropAt = audioCounterNow();
  const alsapcm::CloseReport closed = alsapcm::dropAndClose(std::move(stream));
  if (closed.playedFrames >= 0 && closed.playedFrames != last.playedFrames) playedMovedAt = dropAt;
  if (playedMovedAt > 0) pb->idleAtDrop = dropAt - playedMovedAt;
  const int64_t unheard = closed.unheardFrames >= 0 ? closed.unheardFrames : last.delayFrames;
  impl->devicePlayedBefore += std::max<int64_t>(0, allWritten - unheard);
  if (closed.unheardFrames >= 0) {
    pb->heardAtDrop = pb->framesWritten - std::clamp<int64_t>(closed.unheardFrames - silenceSinceSound, 0,
                                                              pb->framesWritten);
  }
  pb->deviceCloseTicks = closed.callsNs / 100;
  pb->renderWaitAtExit = processorWait.totalNs();
  pb->renderEndedAt = audioCounterNow();
}

}  // namespace

AudioOut::AudioOut() : impl_(std::make_shared<Impl>()) {}

AudioOut::~AudioOut() { stop(); }

bool AudioOut::start(const AudioMixPlan& plan, const PcmSourceFactory& factory, int64_t startTicks,
                     int32_t generation) {
  stop();
  Impl& impl = *impl_;
  auto pb = std::make_shared<Playback>();
  pb->plan = plan;
  pb->factory = factory;
  pb->startTicks = startTicks;
  pb->generation = generation;
  pb->startFrame = truncFrames(startTicks);
  // With a known length the sound begins once a second of it (or the whole plan) is held; without
  // one, at its first sound. Begun on the feeder's first copy, the device would drain it before the
  // next on a busy machine, an underrun heard right after the sound begins.
  const int64_t planFrames = plan.totalLength >= 1 ? truncFrames(plan.totalLength) : 0;
  pb->beginFrames = planFrames > 0 ? std::clamp<int64_t>(planFrames - pb->startFrame, 1, kRingCapacity / 2) : 1;
  pb->serial = ++impl.nextSerial;
  impl.clearClock();
  {
    std::lock_guard<std::mutex> lock(impl.ringLock);
    impl.readIndex.store(0);
    impl.writeIndex.store(0);
    impl.ringOwner = pb->serial;
  }
  alsapcm::clearWake(impl.wakeFd);

  alsapcm::Config config;
  config.bufferUs = kDeviceBufferUs;
  alsapcm::Params params;
  alsapcm::OpenError error = alsapcm::OpenError::None;
  alsapcm::StreamPtr stream = alsapcm::open(config, params, error);
  if (!stream || params.rate != 48000) {
    impl.running = false;
    return false;
  }
  impl.bufferFrames = params.bufferFrames;
  impl.running = true;
  impl.current = pb;
  try {
    impl.feederThread = std::thread(feederMain, impl_, pb);
    impl.renderThread = std::thread(renderMain, impl_, pb, std::move(stream), params.bufferFrames);
  } catch (...) {
    // A thread that could not be made: end whatever started and report failure.
    stop();
    return false;
  }
  return true;
}

void AudioOut::stop() {
  Impl& impl = *impl_;
  const int64_t begin = audioCounterNow();
  std::shared_ptr<Playback> pb = std::move(impl.current);
  // Read before the feeder is asked to end; a feeder that had already ended gives nothing (its
  // thread's id may be another thread's by now).
  const platform::RunQueueWait feederWait(pb && !pb->feederDone ? pb->feederThreadId.load() : 0);
  const int64_t feederWaitBefore = feederWait.valid() ? feederWait.totalNs() : 0;
  // So is a render thread that had left its loop (a failed device).
  const platform::RunQueueWait writerWait(pb && pb->writerStoppedAt == 0 ? pb->renderThreadId.load() : 0);
  const int64_t writerWaitBefore = writerWait.valid() ? writerWait.totalNs() : 0;
  if (pb) {
    pb->stopRequested = true;
    pb->cancelMix = true;
  }
  alsapcm::signalWake(impl.wakeFd);
  if (impl.renderThread.joinable()) impl.renderThread.join();
  const int64_t joinedAt = audioCounterNow();
  const int64_t writerWaitUs = writerWaitBefore > 0 && pb && pb->renderWaitAtExit >= writerWaitBefore
                                   ? (pb->renderWaitAtExit - writerWaitBefore) / 1000
                                   : 0;
  int64_t feederWaitUs = 0;
  int64_t feederExitUs = 0;
  if (impl.feederThread.joinable()) {
    bool ended = true;
    if (pb) {
      std::unique_lock<std::mutex> lock(pb->exitLock);
      ended = pb->exitSignal.wait_for(lock, std::chrono::milliseconds(5000), [&] { return pb->feederExited; });
    }
    // A feeder stuck in a long decode is let go; its own references keep what it reads alive.
    if (ended) {
      impl.feederThread.join();
      // Waited for from its last work or the render thread's end, whichever came later.
      if (const int64_t endedAt = pb ? pb->feederEndedAt.load() : 0; endedAt > 0)
        feederExitUs = std::max<int64_t>(0, audioCounterNow() - std::max(endedAt, joinedAt)) / 10;
      if (feederWaitBefore > 0 && pb && pb->feederWaitAtExit >= feederWaitBefore)
        feederWaitUs = (pb->feederWaitAtExit - feederWaitBefore) / 1000;
    } else {
      // Still running: its own statistics say how long of the wait it was kept from a processor.
      if (feederWaitBefore > 0) feederWaitUs = std::max<int64_t>(0, feederWait.totalNs() - feederWaitBefore) / 1000;
      impl.feederThread.detach();
    }
  }
  alsapcm::clearWake(impl.wakeFd);
  impl.clearClock();
  impl.running = false;
  StopTimes times;
  times.totalUs = static_cast<int32_t>((audioCounterNow() - begin) / 10);
  times.feederWaitUs = static_cast<int32_t>(std::min<int64_t>(feederWaitUs, INT32_MAX));
  times.writerWaitUs = static_cast<int32_t>(std::min<int64_t>(writerWaitUs, INT32_MAX));
  times.feederExitUs = static_cast<int32_t>(std::min<int64_t>(feederExitUs, INT32_MAX));
  if (const int64_t ended = pb ? pb->renderEndedAt.load() : 0; ended >= begin && joinedAt >= ended)
    times.writerExitUs = static_cast<int32_t>(std::min<int64_t>((joinedAt - ended) / 10, INT32_MAX));
  // A render thread that had ended before this stop (a failed device) owes nothing to it.
  const int64_t writerStoppedAt = pb ? pb->writerStoppedAt.load() : 0;
  if (writerStoppedAt >= begin) {
    times.writerUs = static_cast<int32_t>((writerStoppedAt - begin) / 10);
    times.deviceUs = static_cast<int32_t>(pb->deviceCloseTicks.load() / 10);
    times.heardFrames = pb->heardAtDrop;
    times.deviceIdleUs = static_cast<int32_t>(std::min<int64_t>(pb->idleAtDrop / 10, INT32_MAX));
  }
  impl.lastStop = times;
}

bool AudioOut::isRunning() const { return impl_->running; }

bool AudioOut::clock(AudioClock& out) const {
  if (!impl_->running) return false;
  std::lock_guard<std::mutex> lock(impl_->clockLock);
  out = impl_->clockSnapshot;
  return true;
}

int32_t AudioOut::stopLatencyUs() const { return impl_->lastStop.totalUs; }

StopTimes AudioOut::lastStop() const { return impl_->lastStop; }

}  // namespace audiomix
