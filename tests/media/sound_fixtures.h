#pragma once
// Sound fixtures for the mixer, output and worker tests: chunked in-memory sources, a factory that
// hands them out by path, tone measurement, and a recorder of the sound server's monitor (ALSA's
// arecord from "default", whose default source is the null sink's monitor in the test runner).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/pcm_source.h"

namespace soundfx {

// Chunks of `chunkFrames` stereo frames covering [0, seconds) of source time; sample(frame,
// channel) gives each value. Chunk times are exact when chunkFrames is a multiple of 12.
std::vector<PcmChunk> makeChunks(double seconds, const std::function<int16_t(int64_t, int)>& sample,
                                 int64_t chunkFrames = 480);
std::vector<PcmChunk> toneChunks(double seconds, double frequency, double amplitude);
std::vector<PcmChunk> constantChunks(double seconds, int16_t value);

// Fake sources by path; an unknown path gives no source.
PcmSourceFactory fakeFactory(std::map<std::string, std::vector<PcmChunk>> sources);

// A source of any length whose samples are computed as they are read: frame f carries
// sample(f, channel). It reads in chunks of 1024 frames and seeks, as a decoder does, to the
// start of the chunk that holds the time. It counts the frames it delivers into `delivered` and
// stops (as at the end of its stream) once that count would pass `deliveryCap` frames.
class GeneratedSource : public audiomix::IPcmSource {
 public:
  GeneratedSource(int64_t totalFrames, std::function<int16_t(int64_t, int)> sample, int64_t* delivered = nullptr,
                  int64_t deliveryCap = INT64_MAX);
  bool open(const std::filesystem::path& path) override;
  void seek(int64_t time) override;
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override;

 private:
  int64_t total_;
  std::function<int16_t(int64_t, int)> sample_;
  int64_t* delivered_;
  int64_t cap_;
  int64_t next_ = 0;
};

// The tenths of a second a device buffer of `frames` (48 kHz) spans, as the device reported it, at
// least one: a sound server that falls behind drains up to that much before it reports an underrun,
// and a stream it takes up anew drops what the old one held.
int bufferTenths(int64_t frames);

// Amplitude of `frequency` in channel `channel` of interleaved stereo frames [first, first + count).
double toneAmplitude(const std::vector<int16_t>& pcm, double frequency, int64_t first, int64_t count, int channel = 0);

// First and last frame whose left sample magnitude exceeds `threshold`; false when none does.
bool soundSpan(const std::vector<int16_t>& pcm, int threshold, int64_t& first, int64_t& last);

// The longest run of frames in [first, first + count) whose left sample magnitude is at most
// `threshold`: a tone holds none longer than a moment around its zero crossings, a gap does.
int64_t quietRunFrames(const std::vector<int16_t>& pcm, int64_t first, int64_t count, int threshold);

// The stretches of sound in a recording, in order: first and last frame of each run of frames with
// a sample (of either channel) whose magnitude exceeds `threshold`, runs less than `gapFrames` apart
// taken as one.
struct SoundRun {
  int64_t first = 0;
  int64_t last = 0;
};
std::vector<SoundRun> soundRuns(const std::vector<int16_t>& pcm, int threshold, int64_t gapFrames);

// The stretches of frames [first, last] in which both channels stay within `threshold` for at
// least `minFrames` frames, in order: silence inside a sound (a tone crosses zero in a frame).
std::vector<SoundRun> silentRuns(const std::vector<int16_t>& pcm, int64_t first, int64_t last, int threshold,
                                 int64_t minFrames);

// How many frames of a sine of `amplitude` the frames [first, last] of `channel` hold, by their
// energy: silence inside the stretch adds nothing, so a gap a sound server left does not count,
// and every frame of the tone that was heard does, wherever it fell.
double toneFrames(const std::vector<int16_t>& pcm, double amplitude, int64_t first, int64_t last, int channel = 0);

// Records the server's monitor with arecord (48 kHz stereo 16-bit raw) until stop(). A stream of
// silence with a short latency plays meanwhile: the null sink renders in blocks of the smallest
// latency its players ask for (about 2 s when idle), and its monitor gets the sound only block by
// block, so without it a recording would lag seconds behind what is played.
//
// Left as it is (SinkLatency::AsItIs), the recorder neither plays nor asks for a short latency, so
// a sink that nothing keeps awake stays as a user's idle one is (a new stream is taken up there only
// at its next block, seconds later); what it records then comes block by block, in order, whole.
class MonitorRecorder {
 public:
  enum class SinkLatency { Short, AsItIs };
  explicit MonitorRecorder(const std::filesystem::path& file, SinkLatency latency = SinkLatency::Short);
  ~MonitorRecorder();
  bool started() const { return pid_ > 0; }
  std::vector<int16_t> stop();

 private:
  std::filesystem::path file_;
  int pid_ = -1;
  int keepAlive_ = -1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();  // its first bytes
};

// How long the sound server's threads have waited for a processor in all, in ns, from the
// kernel's scheduler statistics of each (the server named by the pid file in PULSE_RUNTIME_PATH,
// as the test runner starts it); 0 when it is not known. A server held up so renders on past a
// drop it has not seen yet.
int64_t serverProcessorWaitNs();

// Reads a whole file of raw 16-bit samples.
std::vector<int16_t> readRaw(const std::filesystem::path& file, size_t skipBytes = 0);

}  // namespace soundfx
