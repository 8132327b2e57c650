#pragma once
// Pull sources of 48 kHz, 16-bit, stereo interleaved PCM for the mixer. The mixer never opens
// media files itself: every mix gets its sources from a factory that turns a path into a new,
// unopened source, which the mixer then opens, seeks and reads.

#include "media/pcm_reader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace audiomix {

class IPcmSource {
 public:
  virtual ~IPcmSource() = default;
  virtual bool open(const std::filesystem::path& path) = 0;
  // Callers ignore any outcome of a seek; the chunks' times tell where reading stands.
  virtual void seek(int64_t time) = 0;
  // Replaces the bytes with the next chunk (whole 4-byte frames) and gives its time and duration
  // in 100-ns units on the source's own time axis.
  virtual bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) = 0;
  // True when reading stopped for a failure, not for the plain end of the stream.
  virtual bool isEnded() { return false; }
};

}  // namespace audiomix

// One stored chunk of a FakePcmSource.
struct PcmChunk {
  int64_t time = 0;
  int64_t duration = 0;
  std::vector<int16_t> samples;  // interleaved
};

using PcmSourceFactory = std::function<std::unique_ptr<audiomix::IPcmSource>(const std::filesystem::path&)>;

// A media file's sound through a PcmReader at 48000 Hz.
class MfPcmSource : public audiomix::IPcmSource {
 public:
  MfPcmSource();
  ~MfPcmSource() override;
  bool open(const std::filesystem::path& path) override;
  void seek(int64_t time) override;
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override;
  bool isEnded() override;

  PcmReaderHandle reader;
  int32_t failAfter = -1;  // KD_CUT_DECERR: fail after this many chunks; -1 off
  int32_t chunksRead = 0;
  bool failed = false;  // the injected failure struck
};

// Replays chunks held in memory; open and seek rewind it.
class FakePcmSource : public audiomix::IPcmSource {
 public:
  explicit FakePcmSource(std::vector<PcmChunk> stored = {});
  bool open(const std::filesystem::path& path) override;
  void seek(int64_t time) override;
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override;

  std::vector<PcmChunk> chunks;
  uint64_t next = 0;
};

std::unique_ptr<MfPcmSource> createMfPcmSource();

// The factory body of every media-file source: the path is ignored (the mixer opens the source
// with the segment's path).
std::unique_ptr<audiomix::IPcmSource> mfPcmSourceFactory(const std::filesystem::path& path);

// Parses a KD_CUT_DECERR value: every decimal digit accumulates, every other character is skipped;
// values of 16 characters or more are not honoured. 0 means off.
int32_t parseDecodeErrorCount(const char* value);
