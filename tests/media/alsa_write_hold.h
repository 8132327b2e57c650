// A writer held up at the device, seen from ALSA's own write call. This test program defines
// snd_pcm_writei: every call goes on to ALSA's, and while a hold is armed, the first call after
// the given number of frames since the first sound (any sample not zero) made while the device
// plays waits before it goes on, as a render thread stalled at that moment would leave the device
// without frames.
#pragma once

#include <cstdint>

class AlsaWriteHold {
 public:
  AlsaWriteHold(int64_t afterSoundFrames, int ms);  // arms the hold
  ~AlsaWriteHold();                                 // disarms it
  AlsaWriteHold(const AlsaWriteHold&) = delete;
  AlsaWriteHold& operator=(const AlsaWriteHold&) = delete;

  bool happened() const;  // a write was held up
  bool ranDry() const;    // the device reported it had run out of frames when the hold ended
};
