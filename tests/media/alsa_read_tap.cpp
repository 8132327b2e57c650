/*
 * Stands in for ALSA's read call, passing each call on and copying what came back into one
 * process-wide record. Tap objects hold no data themselves: they open, clear, close and read that
 * record under its mutex. Opening a second tap therefore wipes the first one's bytes.
 */
#include "tests/media/alsa_read_tap.h"

#include <alsa/asoundlib.h>

#include <mutex>

#include "tests/media/alsa_next.h"

namespace {

struct Tap {
  std::mutex mutex;
  bool open = false;
  std::vector<uint8_t> bytes;
  int64_t reads = 0;
};

Tap& tap() {
  static Tap t;
  return t;
}

using ReadI = snd_pcm_sframes_t (*)(snd_pcm_t*, void*, snd_pcm_uframes_t);

ReadI alsaReadI() {
  static const auto real = alsaNext<ReadI>("snd_pcm_readi");
  return real;
}

}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size) {
  // Read before locking, so a blocking read cannot hold up a test that queries the tap.
  const snd_pcm_sframes_t got = alsaReadI()(pcm, buffer, size);
  if (got > 0) {
    Tap& t = tap();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.open) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      // The result counts frames, not bytes: 480 frames of 16-bit stereo append 1920 bytes.
      t.bytes.insert(t.bytes.end(), bytes, bytes + snd_pcm_frames_to_bytes(pcm, got));
      ++t.reads;
    }
  }
  return got;
}

AlsaReadTap::AlsaReadTap() {
  Tap& t = tap();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.open = true;
  t.bytes.clear();
  t.reads = 0;
}

AlsaReadTap::~AlsaReadTap() {
  Tap& t = tap();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.open = false;
}

std::vector<uint8_t> AlsaReadTap::delivered() const {
  Tap& t = tap();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.bytes;
}

int64_t AlsaReadTap::reads() const {
  Tap& t = tap();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.reads;
}
