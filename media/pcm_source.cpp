/*
 * Feeds the mixer PCM chunks, either decoded from a media file through a PcmReader or replayed
 * from memory. A source is opened, optionally sought, then read until readChunk returns false; for
 * a file source, isEnded then tells a failure from the plain end. An environment variable, read at
 * creation, can make a file source fail after a set number of chunks.
 */
#include "media/pcm_source.h"

#include <cstdlib>
#include <cstring>

int32_t parseDecodeErrorCount(const char* value) {
  if (!value) return 0;
  // The value was read into a buffer of 16 characters with its terminator: a longer value does
  // not fit and is not honoured.
  if (std::strlen(value) >= 16) return 0;
  uint32_t n = 0;  // unsigned: wraps like the 32-bit arithmetic it stands for, without overflow
  for (const char* c = value; *c; ++c) {
    // "a1b2" gives 12 and "-5" gives 5, since the sign is skipped.
    if (*c >= '0' && *c <= '9') n = n * 10u + static_cast<uint32_t>(*c - '0');
  }
  return static_cast<int32_t>(n);
}

MfPcmSource::MfPcmSource() : reader(newPcmReader()) {}
MfPcmSource::~MfPcmSource() { deletePcmReader(reader); }

bool MfPcmSource::open(const std::filesystem::path& path) { return openPcmReader(reader, path, 48000); }

void MfPcmSource::seek(int64_t time) { seekPcmReader(reader, time); }

bool MfPcmSource::readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) {
  // With failAfter 2, two chunks are delivered and the third call fails, leaving the outputs
  // untouched. Seeking does not restart the count.
  if (failAfter >= 1 && chunksRead >= failAfter) {
    failed = true;
    return false;
  }
  const bool ok = readPcmChunk(reader, bytes, time, duration);
  if (ok) ++chunksRead;
  return ok;
}

bool MfPcmSource::isEnded() { return failed || pcmReaderFailed(reader); }

FakePcmSource::FakePcmSource(std::vector<PcmChunk> stored) : chunks(std::move(stored)) {}

bool FakePcmSource::open(const std::filesystem::path&) {
  next = 0;
  return true;
}

// Rewinds whatever time is asked, so callers must go by the chunks' times.
void FakePcmSource::seek(int64_t) { next = 0; }

bool FakePcmSource::readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) {
  if (next >= chunks.size()) return false;
  const PcmChunk& c = chunks[next++];
  time = c.time;
  duration = c.duration;
  bytes.resize(c.samples.size() * 2);
  if (!c.samples.empty()) std::memcpy(bytes.data(), c.samples.data(), bytes.size());
  return true;
}

std::unique_ptr<MfPcmSource> createMfPcmSource() {
  auto src = std::make_unique<MfPcmSource>();
  const int32_t n = parseDecodeErrorCount(std::getenv("KD_CUT_DECERR"));
  // Zero or a value wrapped to negative ("4294967295" gives -1) leaves the failure off.
  if (n > 0) src->failAfter = n;
  return src;
}

std::unique_ptr<audiomix::IPcmSource> mfPcmSourceFactory(const std::filesystem::path&) {
  return createMfPcmSource();
}
