#pragma once
// PcmReader: the first audio stream of a media file as interleaved signed 16-bit stereo PCM at a
// rate the caller chooses, chunk by chunk. resampleAudio converts 16-bit PCM already in memory to
// another rate and channel count.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kdff {
struct AudioSource;
}

struct PcmReader {
  PcmReader();
  ~PcmReader();
  PcmReader(const PcmReader&) = delete;
  PcmReader& operator=(const PcmReader&) = delete;

  std::unique_ptr<kdff::AudioSource> sourceReader;  // null while closed
  int32_t sampleRate = 48000;
  int32_t channels = 2;
  // Sticky: a read error, an unusable decoded block or eight reads in a row without sound. Never
  // cleared, so a consumer can tell a failure from the plain end of the stream.
  bool failed = false;
};

using PcmReaderHandle = std::unique_ptr<PcmReader>;

PcmReaderHandle newPcmReader();
void deletePcmReader(PcmReaderHandle& handle);

// Rates from 8000 to 192000 Hz are delivered as asked; any other rate opens at 48000 Hz.
bool openPcmReader(PcmReaderHandle& handle, const std::filesystem::path& path, int32_t rate);

// The next decoded block as raw bytes (replacing the vector's content; frames = bytes / 4), its
// presentation time and duration in 100-ns units. False at the end of the stream and on failure.
bool readPcmChunk(PcmReaderHandle& handle, std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration);

bool seekPcmReader(PcmReaderHandle& handle, int64_t time);
bool pcmReaderFailed(const PcmReaderHandle& handle);
int32_t pcmReaderRate(const PcmReaderHandle& handle);
int32_t pcmReaderChannels(const PcmReaderHandle& handle);

// Converts interleaved 16-bit PCM between rates and channel counts. On failure the output is empty
// and errorOut (optional) holds a translated text.
bool resampleAudio(const std::vector<int16_t>& input, int32_t inputRate, int32_t inputChannels,
                   int32_t outputRate, int32_t outputChannels, std::vector<int16_t>& output,
                   std::u16string* errorOut);
