#pragma once
// The sound device seam: an ALSA PCM stream (playback or capture) reduced to the handful of calls
// the audio output and the microphone recorder need. Everything above this file (ring, feeder,
// clock, conversion) is device-neutral; only this file includes the ALSA headers.
//
// Streams are opened non-blocking, so a device that another program holds makes the open fail at
// once instead of hanging the caller. Waiting is done with poll on the stream together with a
// wake descriptor, so a stop request interrupts a wait immediately.

#include <cstdint>
#include <memory>

namespace alsapcm {

struct Stream;  // opaque: the ALSA handle and its poll descriptors

struct StreamDeleter {
  void operator()(Stream* stream) const;
};
using StreamPtr = std::unique_ptr<Stream, StreamDeleter>;

enum class OpenError {
  None,
  NoDevice,   // the device name does not exist or cannot be reached
  Busy,       // the device exists but is in use
  Format,     // the device refused every usable format
  Setup,      // hardware or software parameters could not be applied
};

enum class SampleFormat { S16, S32, Float };

struct Config {
  const char* device = "default";
  bool capture = false;
  uint32_t rate = 48000;
  uint32_t channels = 2;
  SampleFormat format = SampleFormat::S16;
  uint32_t bufferUs = 100'000;  // wanted device buffer; the device may round it
  uint32_t periodUs = 20'000;
};

// What the device actually accepted.
struct Params {
  uint32_t rate = 0;
  uint32_t channels = 0;
  SampleFormat format = SampleFormat::S16;
  uint32_t bufferFrames = 0;
  uint32_t periodFrames = 0;
};

StreamPtr open(const Config& config, Params& params, OpenError& error);

// Waits until the stream can take (playback) or give (capture) at least one period, the wake
// descriptor becomes readable, or the time-out passes. 1 ready or timed out, 2 woken, -1 failure.
int wait(Stream& stream, int wakeFd, int timeoutMs);

// Frames that can be written or read now; a negative errno on failure (-EPIPE after an xrun).
long avail(Stream& stream);
// Frames moved; a negative errno on failure. Never blocks.
long write(Stream& stream, const void* data, unsigned long frames);
long read(Stream& stream, void* data, unsigned long frames);
// Brings a stream back after an xrun or a suspend; false when it cannot be recovered.
bool recover(Stream& stream, int error);
bool start(Stream& stream);
// Discards what is queued and stops at once.
void drop(Stream& stream);

// What closing a playback stream left unplayed, and what the close cost.
struct CloseReport {
  // The device's delay and its count of frames played (PlaybackStatus), read just before the drop:
  // the frames written and not yet heard are all dropped unplayed. -1 when the device gave no
  // reading (after the drop it reports nothing).
  int64_t unheardFrames = -1;
  int64_t playedFrames = -1;
  // Time spent inside the drop and close calls themselves, in ns, less the time the thread waited
  // for a processor meanwhile (the status reading before them is not counted either).
  int64_t callsNs = 0;
};
// Drops what is queued and closes the stream.
CloseReport dropAndClose(StreamPtr stream);

// What a playback stream's device itself reports, read from ALSA's status in one call.
struct PlaybackStatus {
  // Frames the device has played since the stream was opened: its hardware pointer (the frames
  // written less those its buffer still holds), counted on over recoveries.
  int64_t playedFrames = 0;
  int64_t monotonicNs = 0;  // the time of the reading; 0 when the device gave no time stamp
  int64_t delayFrames = 0;  // frames written but not yet heard, as the device estimates them
};
bool playbackStatus(Stream& stream, PlaybackStatus& status);

// A wake descriptor (eventfd): signal from any thread, clear from the waiting one.
int makeWakeFd();
void signalWake(int fd);
void clearWake(int fd);
void closeWake(int fd);

}  // namespace alsapcm
