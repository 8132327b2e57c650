#include "media/mic_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "i18n/i18n.h"
#include "platform/alsa_pcm.h"
#include "platform/files.h"

namespace {

constexpr int kPollMs = 5;

// Samples of the device's buffer are read in pieces of this many frames.
constexpr uint32_t kReadFrames = 4800;

struct CaptureStart {
  MicRecorder* recorder = nullptr;
  alsapcm::StreamPtr stream;
  uint32_t frameBytes = 0;
};

void micCaptureThread(CaptureStart start) {
  MicRecorder& recorder = *start.recorder;
  alsapcm::Stream& stream = *start.stream;
  std::vector<uint8_t> block(static_cast<size_t>(kReadFrames) * start.frameBytes);
  while (recorder.capturing) {
    const int woke = alsapcm::wait(stream, recorder.wakeFd, kPollMs);
    if (woke < 0) break;
    if (!recorder.capturing) break;
    long got = alsapcm::read(stream, block.data(), kReadFrames);
    if (got == -EAGAIN) continue;
    if (got < 0) {
      // An overrun loses what did not fit; the recording goes on after the gap.
      if (!alsapcm::recover(stream, static_cast<int>(got)) || !alsapcm::start(stream)) break;
      continue;
    }
    if (got > 0) appendCapturedSamples(recorder, block.data(), static_cast<uint32_t>(got), false);
  }
  // What the device already holds at the stop still belongs to the recording.
  for (;;) {
    const long got = alsapcm::read(stream, block.data(), kReadFrames);
    if (got <= 0) break;
    appendCapturedSamples(recorder, block.data(), static_cast<uint32_t>(got), false);
  }
  alsapcm::drop(stream);
}

void setError(MicRecorder& recorder, const char16_t* text) { recorder.error = text; }

}  // namespace

MicRecorder::~MicRecorder() {
  stopMicCapture(*this);
  alsapcm::closeWake(wakeFd);
}

bool startMicCapture(MicRecorder& recorder) {
  if (recorder.capturing) return true;
  recorder.error.clear();
  recorder.samples.clear();
  if (recorder.thread.joinable()) recorder.thread.join();  // a capture that ended on its own

  alsapcm::Config config;
  config.capture = true;
  // 200 ms is far more than the 5 ms polling needs; a longer buffer only makes a sound server hand
  // the sound over later and in lumps (through PulseAudio a 1 s buffer delivers about half a
  // second late), and what is still on its way at the stop would be cut from the recording.
  config.bufferUs = 200'000;
  config.periodUs = 10'000;
  alsapcm::Params params;
  alsapcm::OpenError error = alsapcm::OpenError::None;
  alsapcm::StreamPtr stream = alsapcm::open(config, params, error);
  if (!stream) {
    switch (error) {
      case alsapcm::OpenError::NoDevice:
        setError(recorder, tr(u"마이크를 찾지 못했습니다(녹음 장치가 없습니다)."));
        break;
      case alsapcm::OpenError::Busy:
        setError(recorder, tr(u"마이크를 시작할 수 없습니다(다른 프로그램이 쓰고 있을 수 있습니다)."));
        break;
      case alsapcm::OpenError::Format:
        setError(recorder, tr(u"마이크의 소리 형식을 읽을 수 없습니다."));
        break;
      case alsapcm::OpenError::Setup:
      case alsapcm::OpenError::None:
        setError(recorder, tr(u"마이크를 열 수 없습니다."));
        break;
    }
    return false;
  }
  if (!alsapcm::start(*stream)) {
    setError(recorder, tr(u"녹음을 시작할 수 없습니다."));
    return false;
  }
  recorder.deviceRate = static_cast<int32_t>(params.rate);
  recorder.deviceChannels = static_cast<int32_t>(params.channels);
  recorder.deviceBits = params.format == alsapcm::SampleFormat::S16 ? 16 : 32;
  recorder.deviceIsFloat = params.format == alsapcm::SampleFormat::Float;
  if (recorder.wakeFd < 0) recorder.wakeFd = alsapcm::makeWakeFd();
  alsapcm::clearWake(recorder.wakeFd);

  CaptureStart start;
  start.recorder = &recorder;
  start.stream = std::move(stream);
  start.frameBytes = static_cast<uint32_t>(recorder.deviceChannels * recorder.deviceBits / 8);
  recorder.capturing = true;
  try {
    recorder.thread = std::thread(micCaptureThread, std::move(start));
  } catch (...) {
    // No thread: close the device again and report it like a start that failed.
    recorder.capturing = false;
    setError(recorder, tr(u"녹음을 시작할 수 없습니다."));
    return false;
  }
  return true;
}

void stopMicCapture(MicRecorder& recorder) {
  recorder.capturing = false;
  alsapcm::signalWake(recorder.wakeFd);
  // Also joins a thread that ended early on a device error while `capturing` stayed set.
  if (recorder.thread.joinable() && recorder.thread.get_id() != std::this_thread::get_id()) recorder.thread.join();
  alsapcm::clearWake(recorder.wakeFd);
}

void appendCapturedSamples(MicRecorder& recorder, const uint8_t* data, uint32_t frames, bool silent) {
  if (recorder.deviceRate < 1 || recorder.deviceChannels < 1 || frames == 0) return;
  const double ratio = 48000.0 / recorder.deviceRate;
  const auto n = static_cast<size_t>(std::floor(frames * ratio + 0.5));
  const size_t base = recorder.samples.size();
  recorder.samples.resize(base + 2 * n, 0);
  if (silent || data == nullptr) return;
  const auto channels = static_cast<size_t>(recorder.deviceChannels);
  const size_t right = channels >= 2 ? 1 : 0;
  int16_t* out = recorder.samples.data() + base;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = std::min(static_cast<size_t>(std::floor(static_cast<double>(i) / ratio)), size_t{frames} - 1);
    int16_t l = 0;
    int16_t r = 0;
    if (recorder.deviceIsFloat && recorder.deviceBits == 32) {
      float a = 0;
      float b = 0;
      std::memcpy(&a, data + (j * channels) * 4, 4);
      std::memcpy(&b, data + (j * channels + right) * 4, 4);
      l = static_cast<int16_t>(std::clamp(static_cast<double>(a) * 32767.0, -32768.0, 32767.0));
      r = static_cast<int16_t>(std::clamp(static_cast<double>(b) * 32767.0, -32768.0, 32767.0));
    } else if (!recorder.deviceIsFloat && recorder.deviceBits == 16) {
      std::memcpy(&l, data + (j * channels) * 2, 2);
      std::memcpy(&r, data + (j * channels + right) * 2, 2);
    } else if (!recorder.deviceIsFloat && recorder.deviceBits == 32) {
      int32_t a = 0;
      int32_t b = 0;
      std::memcpy(&a, data + (j * channels) * 4, 4);
      std::memcpy(&b, data + (j * channels + right) * 4, 4);
      l = static_cast<int16_t>(a >> 16);
      r = static_cast<int16_t>(b >> 16);
    }
    out[2 * i] = l;
    out[2 * i + 1] = r;
  }
}

bool writeWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
                uint16_t channels) {
  if (samples.empty() || rate == 0 || channels == 0) return false;
  const uint64_t dataBytes64 = static_cast<uint64_t>(samples.size()) * 2;
  // The size fields are 32-bit; a recording that does not fit is refused, not written with
  // sizes that wrapped.
  if (dataBytes64 > 0xFFFFFFFFull - 36) return false;
  const auto dataBytes = static_cast<uint32_t>(dataBytes64);
  std::string bytes;
  bytes.reserve(44 + dataBytes);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  bytes += "RIFF";
  put32(dataBytes + 36);
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(channels);
  put32(rate);
  put32(rate * channels * 16 / 8);
  put16(static_cast<uint16_t>(channels * 2));
  put16(16);
  bytes += "data";
  put32(dataBytes);
  for (int16_t s : samples) put16(static_cast<uint16_t>(s));
  // Through a temporary file and a rename: a failed write leaves no partial file behind and an
  // older file of the same name untouched.
  return platform::replaceFileContents(path, bytes);
}

std::filesystem::path micRecordingPath(const std::filesystem::path& projectPath,
                                       const std::filesystem::path& documents, const std::tm& when) {
  std::filesystem::path folder = projectPath.empty() ? documents : projectPath.parent_path();
  if (folder.empty()) folder = documents;
  const std::u16string name = trFormat(u"녹음_%04d%02d%02d_%02d%02d%02d.wav", when.tm_year + 1900, when.tm_mon + 1,
                                       when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return folder / std::filesystem::path(name);
}
