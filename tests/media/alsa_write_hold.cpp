#include "tests/media/alsa_write_hold.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/media/alsa_next.h"

namespace {

struct Hold {
  std::mutex mutex;
  bool armed = false;
  bool happened = false;
  bool ranDry = false;
  int64_t afterFrames = 0;
  int ms = 0;
  int64_t sinceSound = -1;  // frames written since the first sound; -1 before it
};

Hold& hold() {
  static Hold h;
  return h;
}

using WriteI = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);

WriteI alsaWriteI() {
  static const auto real = alsaNext<WriteI>("snd_pcm_writei");
  return real;
}

// How long this write must wait: the hold's time for the first write once enough sound went out.
int waitBefore(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  Hold& h = hold();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (!h.armed || h.happened) return 0;
  if (h.sinceSound < 0) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto count = static_cast<size_t>(snd_pcm_frames_to_bytes(pcm, static_cast<snd_pcm_sframes_t>(size)));
    if (std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; })) return 0;
    h.sinceSound = 0;
  }
  if (h.sinceSound < h.afterFrames) {
    h.sinceSound += static_cast<int64_t>(size);
    return 0;
  }
  // Only a running device can be left without frames: after an underrun (a busy machine's, say)
  // the device waits, prepared, for the writer to start it again, and a write held then starves
  // nothing.
  if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) return 0;
  h.happened = true;
  return h.ms;
}

}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
  if (const int ms = waitBefore(pcm, buffer, size); ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // What the device says of itself now: it ran out of frames meanwhile, or it is still playing
    // what it was given (a sound server the machine held up as well took nothing meanwhile).
    const bool ranDry = snd_pcm_avail_update(pcm) < 0 || snd_pcm_state(pcm) == SND_PCM_STATE_XRUN;
    std::lock_guard<std::mutex> lock(hold().mutex);
    hold().ranDry = ranDry;
  }
  return alsaWriteI()(pcm, buffer, size);
}

AlsaWriteHold::AlsaWriteHold(int64_t afterSoundFrames, int ms) {
  Hold& h = hold();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.armed = true;
  h.happened = false;
  h.ranDry = false;
  h.afterFrames = afterSoundFrames;
  h.ms = ms;
  h.sinceSound = -1;
}

AlsaWriteHold::~AlsaWriteHold() {
  Hold& h = hold();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.armed = false;
}

bool AlsaWriteHold::happened() const {
  Hold& h = hold();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.happened;
}

bool AlsaWriteHold::ranDry() const {
  Hold& h = hold();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.ranDry;
}
