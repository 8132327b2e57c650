// What the capture device handed the program, seen at ALSA's own read call. This test program
// defines snd_pcm_readi: every call goes on to ALSA's, and while a tap is open the bytes of the
// frames each call returned are kept, in order. The code under test reads through it unchanged;
// the tap only looks, so a test can hold a recording to exactly what the device delivered.
#pragma once

#include <cstdint>
#include <vector>

class AlsaReadTap {
 public:
  AlsaReadTap();   // starts keeping what the reads return
  ~AlsaReadTap();  // stops
  AlsaReadTap(const AlsaReadTap&) = delete;
  AlsaReadTap& operator=(const AlsaReadTap&) = delete;

  // The bytes returned by every read since the tap opened, in order.
  std::vector<uint8_t> delivered() const;
  // Reads that returned frames since the tap opened.
  int64_t reads() const;
};
