/*
 * Makes 48 kHz stereo test sound in memory, records what the sound server plays, and measures
 * recordings. Source times count 10,000,000 units to the second, and samples are interleaved, so
 * frame f sits at indexes 2f and 2f + 1. A MonitorRecorder starts its child processes on
 * construction and waits for the first recorded bytes; its stop() ends them and returns the
 * samples. The measuring functions then take those samples with frame ranges, whose last frame is
 * inclusive wherever a `last` is given.
 */
#include "tests/media/sound_fixtures.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace soundfx {

std::vector<PcmChunk> makeChunks(double seconds, const std::function<int16_t(int64_t, int)>& sample,
                                 int64_t chunkFrames) {
  std::vector<PcmChunk> chunks;
  const auto total = static_cast<int64_t>(std::llround(seconds * 48000.0));
  for (int64_t f0 = 0; f0 < total; f0 += chunkFrames) {
    // The last chunk may be shorter: 0.015 s is 720 frames, cut into 480 and 240.
    const int64_t n = std::min(chunkFrames, total - f0);
    PcmChunk c;
    c.time = f0 * 10'000'000 / 48000;
    // The duration is the difference of two rounded-down times, so chunks meet without gap or
    // overlap. With 1000-frame chunks the ends are 208333, 416666 and 625000, and the third chunk
    // lasts 208334 rather than 208333.
    c.duration = (f0 + n) * 10'000'000 / 48000 - c.time;
    c.samples.resize(static_cast<size_t>(n * 2));
    for (int64_t i = 0; i < n; ++i) {
      c.samples[static_cast<size_t>(2 * i)] = sample(f0 + i, 0);
      c.samples[static_cast<size_t>(2 * i + 1)] = sample(f0 + i, 1);
    }
    chunks.push_back(std::move(c));
  }
  return chunks;
}

// Both channels carry the same sine, starting at phase zero. The amplitude must stay within 32767
// for the rounded value to fit a sample.
std::vector<PcmChunk> toneChunks(double seconds, double frequency, double amplitude) {
  return makeChunks(seconds, [=](int64_t f, int) {
    return static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(f) / 48000.0)));
  });
}

std::vector<PcmChunk> constantChunks(double seconds, int16_t value) {
  return makeChunks(seconds, [=](int64_t, int) { return value; });
}

PcmSourceFactory fakeFactory(std::map<std::string, std::vector<PcmChunk>> sources) {
  // Copies of the returned function share this one read-only map, which lives as long as the last
  // of them. The lookup compares path text exactly, so two spellings of the same file are
  // different keys.
  auto shared = std::make_shared<const std::map<std::string, std::vector<PcmChunk>>>(std::move(sources));
  return [shared](const std::filesystem::path& path) -> std::unique_ptr<audiomix::IPcmSource> {
    auto it = shared->find(path.string());
    if (it == shared->end()) return nullptr;
    return std::make_unique<FakePcmSource>(it->second);
  };
}

GeneratedSource::GeneratedSource(int64_t totalFrames, std::function<int16_t(int64_t, int)> sample, int64_t* delivered,
                                 int64_t deliveryCap)
    : total_(totalFrames), sample_(std::move(sample)), delivered_(delivered), cap_(deliveryCap) {}

// The path is ignored. Opening rewinds to the first frame but leaves the delivered count as it
// was.
bool GeneratedSource::open(const std::filesystem::path&) {
  next_ = 0;
  return true;
}

void GeneratedSource::seek(int64_t time) {
  constexpr int64_t kChunk = 1024;
  const int64_t frame = std::clamp<int64_t>(time * 48000 / 10'000'000, 0, total_);
  // Rounding down keeps reads on the same 1024-frame grid as reading from the start: time
  // 1,000,000 is frame 4800, so reading resumes at 4096. A time past the end is clamped first, so
  // with 48000 frames it lands on 47104 and the last 896 frames are read again.
  next_ = frame / kChunk * kChunk;
}

bool GeneratedSource::readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) {
  const int64_t n = std::min<int64_t>(1024, total_ - next_);
  if (n <= 0) return false;
  if (delivered_ != nullptr) {
    // A chunk that would pass the cap is refused whole, with position and count unchanged: with a
    // cap of 1500 the first 1024 frames are delivered and the next chunk is not. Without a counter
    // the cap has no effect.
    if (*delivered_ + n > cap_) return false;
    *delivered_ += n;
  }
  bytes.resize(static_cast<size_t>(n * 4));
  for (int64_t i = 0; i < n; ++i) {
    const int16_t frame[2] = {sample_(next_ + i, 0), sample_(next_ + i, 1)};
    std::memcpy(bytes.data() + i * 4, frame, 4);
  }
  time = next_ * 10'000'000 / 48000;
  duration = (next_ + n) * 10'000'000 / 48000 - time;
  next_ += n;
  return true;
}

// Rounds up: 4800 frames give 1, 4801 give 2, and 0 still gives 1.
int bufferTenths(int64_t frames) { return static_cast<int>(std::max<int64_t>(1, (frames + 4799) / 4800)); }

double toneAmplitude(const std::vector<int16_t>& pcm, double frequency, int64_t first, int64_t count, int channel) {
  // Correlation with a sine and a cosine: the amplitude of that frequency in the stretch.
  double re = 0;
  double im = 0;
  int64_t used = 0;
  for (int64_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>((first + i) * 2 + channel);
    if (at >= pcm.size()) break;
    const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / 48000.0;
    re += pcm[at] * std::cos(w);
    im += pcm[at] * std::sin(w);
    ++used;
  }
  if (used == 0) return 0;
  // Combining both sums makes the result independent of the tone's phase. It is exact over whole
  // cycles: 4800 frames at 1000 Hz hold 100 of them. Dividing by the frames really read keeps a
  // stretch cut off by the end of the recording from reading low.
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(used);
}

bool soundSpan(const std::vector<int16_t>& pcm, int threshold, int64_t& first, int64_t& last) {
  first = -1;
  last = -1;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    if (std::abs(pcm[i]) > threshold) {
      if (first < 0) first = static_cast<int64_t>(i / 2);
      last = static_cast<int64_t>(i / 2);
    }
  }
  return first >= 0;
}

int64_t quietRunFrames(const std::vector<int16_t>& pcm, int64_t first, int64_t count, int threshold) {
  int64_t longest = 0;
  int64_t run = 0;
  for (int64_t f = std::max<int64_t>(0, first); f < first + count; ++f) {
    const size_t at = static_cast<size_t>(f * 2);
    if (at >= pcm.size()) break;
    run = std::abs(pcm[at]) <= threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::vector<SoundRun> soundRuns(const std::vector<int16_t>& pcm, int threshold, int64_t gapFrames) {
  std::vector<SoundRun> runs;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    if (std::abs(pcm[i]) <= threshold && std::abs(pcm[i + 1]) <= threshold) continue;
    const auto frame = static_cast<int64_t>(i / 2);
    // With gapFrames 50 and a run last heard at frame 100, frame 150 extends that run and frame
    // 151 begins a new one.
    if (runs.empty() || frame - runs.back().last > gapFrames) runs.push_back({frame, frame});
    runs.back().last = frame;
  }
  return runs;
}

std::vector<SoundRun> silentRuns(const std::vector<int16_t>& pcm, int64_t first, int64_t last, int threshold,
                                 int64_t minFrames) {
  std::vector<SoundRun> runs;
  int64_t begun = -1;
  const int64_t end = std::min<int64_t>(last + 1, static_cast<int64_t>(pcm.size() / 2));
  // The loop goes one step past the stretch: at f == end nothing is read and the frame counts as
  // not quiet, which closes a silence reaching the end.
  for (int64_t f = std::max<int64_t>(0, first); f <= end; ++f) {
    const bool quiet = f < end && std::abs(pcm[static_cast<size_t>(2 * f)]) <= threshold &&
                       std::abs(pcm[static_cast<size_t>(2 * f + 1)]) <= threshold;
    if (quiet && begun < 0) begun = f;
    if (quiet || begun < 0) continue;
    // f is the first frame after the silence: quiet frames 10 to 12 are closed at f = 13, with
    // length 3, and stored as 10 and 12.
    if (f - begun >= minFrames) runs.push_back({begun, f - 1});
    begun = -1;
  }
  return runs;
}

double toneFrames(const std::vector<int16_t>& pcm, double amplitude, int64_t first, int64_t last, int channel) {
  double energy = 0;
  for (int64_t f = std::max<int64_t>(0, first); f <= last; ++f) {
    const size_t at = static_cast<size_t>(f * 2 + channel);
    if (at >= pcm.size()) break;
    energy += static_cast<double>(pcm[at]) * pcm[at];
  }
  // Energy grows with the square of the level, so a tone at half of `amplitude` counts for a
  // quarter of its frames.
  return energy / (amplitude * amplitude / 2.0);  // a sine's mean square is half its peak's square
}

MonitorRecorder::MonitorRecorder(const std::filesystem::path& file, SinkLatency latency) : file_(file) {
  const std::string path = file.string();
  if (latency == SinkLatency::Short) {
    const pid_t silence = fork();
    if (silence == 0) {
      execlp("pacat", "pacat", "--playback", "--latency-msec=20", "--raw", "--rate=48000", "--channels=2", "--format=s16le", "/dev/zero",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit leaves the forked child without running the test
      // program's exit handlers or flushing its copied buffers.
      _exit(127);
    }
    keepAlive_ = silence;
  }
  const pid_t pid = fork();
  if (pid == 0 && latency == SinkLatency::AsItIs) {
    // The server's own default latency for a recording: the sink's, which this asks nothing of.
    execlp("pacat", "pacat", "--record", "--raw", "--rate=48000", "--channels=2", "--format=s16le", path.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid == 0) {
    // Two seconds of buffer, read every 20 ms: a recorder held up on a busy machine loses nothing
    // (the server drops what a full capture buffer cannot take, and says nothing), and at the stop
    // little is left unread.
    execlp("arecord", "arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", "48000", "-c", "2", "-t", "raw",
           "--buffer-time=2000000", "--period-time=20000", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  // Before anything plays, the recorder reaches the server: its file grows with the silence that
  // keeps the sink running. Waited for (up to half a minute), not guessed at.
  for (int i = 0; i < 3000; ++i) {
    std::error_code error;
    // On failure file_size returns the largest value, which is above zero, so the error must be
    // checked too while the file does not exist yet.
    if (std::filesystem::file_size(file_, error) > 0 && !error) {
      started_ = std::chrono::steady_clock::now();
      break;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // arecord could not record
      // The child has been reaped here, so its id is dropped: started() turns false and stop()
      // will not signal a process that is no longer ours.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

MonitorRecorder::~MonitorRecorder() { stop(); }

std::vector<int16_t> MonitorRecorder::stop() {
  if (pid_ > 0) {
    // The server hands the recorder what was played a little later, and later still to a recorder
    // a busy machine held up: waited for (up to three seconds) until the file holds as long as the
    // recorder ran, less half a second.
    const auto ran = std::chrono::steady_clock::now() - started_;
    // One millisecond is 48 frames of 4 bytes, 192 bytes. After 2000 ms the file must hold 1500 *
    // 192 = 288000 bytes.
    const auto wanted = static_cast<std::uintmax_t>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() - 500) * 192);
    for (int i = 0; i < 150; ++i) {
      std::error_code error;
      if (std::filesystem::file_size(file_, error) >= wanted || error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGINT);
    int status = 0;
    // Waiting for the recorder to exit means the file is no longer being written when it is read
    // below. Clearing pid_ lets the destructor call stop() again without harm.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The silence ends only after the recorder, so the sink keeps its short blocks while the last
  // sound is waited for.
  if (keepAlive_ > 0) {
    kill(keepAlive_, SIGTERM);
    int status = 0;
    waitpid(keepAlive_, &status, 0);
    keepAlive_ = -1;
  }
  return readRaw(file_);
}

int64_t serverProcessorWaitNs() {
  const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
  if (runtime == nullptr) return 0;
  std::ifstream pidFile(std::filesystem::path(runtime) / "pid");
  long pid = 0;
  if (!(pidFile >> pid) || pid <= 0) return 0;
  int64_t total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stats(task.path() / "schedstat");
    int64_t running = 0;
    int64_t waiting = 0;
    // The second field is the time spent runnable but waiting. A thread that ends before its file
    // is read adds nothing. The sum runs from each thread's start, so the wait during an interval
    // is the difference of two calls.
    if (stats >> running >> waiting) total += waiting;
  }
  return total;
}

std::vector<int16_t> readRaw(const std::filesystem::path& file, size_t skipBytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out;
  // Returning here also keeps the subtraction below from wrapping when the file is missing or
  // shorter than the skipped header. An odd trailing byte is dropped.
  if (bytes.size() <= skipBytes) return out;
  out.resize((bytes.size() - skipBytes) / 2);
  std::memcpy(out.data(), bytes.data() + skipBytes, out.size() * 2);
  return out;
}

}  // namespace soundfx
