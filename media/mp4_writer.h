#pragma once
// Mp4Writer: encodes the editor's output into an MPEG-4 file, H.264 video from top-down BGRA
// frames and AAC sound from interleaved 16-bit PCM. The export opens it with video and sound; the
// sound-only export opens it without video for an .m4a file.
//
// Rate control (x264 underneath):
//   mode 0  average bit rate at videoBitRate;
//   mode 1  constant bit rate: HRD signalled as CBR, VBV buffer = max rate = videoBitRate;
//   mode 2  constant quality: quality 1..100 maps to CRF = 42 - 0.24 * quality
//           (1 -> 41.76, 50 -> 30, 70 -> 25.2, 100 -> 18).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct VideoPicture;

struct RateControl {
  int32_t mode = 0;     // 0 encoder default (average bit rate), 1 constant bit rate, 2 quality
  int32_t quality = 0;  // for mode 2, used clamped to 1..100
  // Create the file only when no file of that name exists; the file is then a temporary one that a
  // signal ending the program at once removes, until the caller forgets it (platform/temporary_files.h).
  bool failIfExists = false;
};

struct Mp4WriterStats {
  uint64_t samplesReceived = 0;   // video frames handed to the encoder
  uint64_t samplesEncoded = 0;    // coded video frames out of the encoder
  uint64_t samplesProcessed = 0;  // coded video frames written into the file
  bool valid = false;
};

// lastError of finalize on a writer that never began writing (the value of the classic E_FAIL).
inline constexpr int32_t kMp4WriterNotWriting = static_cast<int32_t>(0x80004005u);

class Mp4Writer {
 public:
  Mp4Writer();
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Width or height below 1 makes a sound-only file; audioRate or audioChannels below 1 a file
  // without sound. The bit rate is in bits per second. On failure `error` holds a translated text;
  // a file may have been created and is the caller's to delete.
  bool openWith(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fpsNumerator,
                int32_t fpsDenominator, int32_t videoBitRate, int32_t audioRate, int32_t audioChannels,
                const RateControl& rateControl);
  bool open(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fpsNumerator,
            int32_t fpsDenominator, int32_t videoBitRate, int32_t audioRate, int32_t audioChannels, bool cbr);

  // One top-down BGRA frame of the opened size (stride width * 4); times in 100-ns units; a
  // duration <= 0 counts as 333333.
  bool writeVideo(const uint8_t* pixels, int32_t width, int32_t height, int64_t time, int64_t duration);
  // One picture already in the export's planar form (pictureIsExportYuv at the opened size): a
  // decoded picture that needs no drawing, or a composed frame converted by bgraToPicture.
  bool writeVideoPicture(const VideoPicture& picture, int64_t time, int64_t duration);
  // One block of interleaved 16-bit PCM at the opened rate and channel count.
  bool writeAudio(const void* data, uint32_t byteCount, int64_t time, int64_t duration);

  // The sound encoded on a thread of its own while another writes the file. That thread calls
  // encodeAudioApart for each block (as writeAudio, but the packets are kept) and endAudioApart
  // after the last; the writing thread calls writeAudioApart where it would have called writeAudio,
  // and it writes the next block's packets (waiting for them), so the file gets the same bytes in
  // the same order. writeAudioApart is false when that block failed or never came. Calls of
  // writeAudio and finalize must not overlap with the encoding thread. The encoding thread waits
  // while kMostBlocksApart blocks wait for the file, so a long sound is never held whole;
  // stopAudioApart (the writing thread takes no more) ends the wait and every later
  // encodeAudioApart with false.
  static constexpr size_t kMostBlocksApart = 600;
  bool encodeAudioApart(const void* data, uint32_t byteCount, int64_t time, int64_t duration);
  void endAudioApart();
  void stopAudioApart();
  bool writeAudioApart();
  // Every block was written and no more will come (after a false writeAudioApart: the end, not a
  // failed block).
  bool audioApartDone() const;

  // Finishes the file and flushes it to the disk (fsync); false on any failure.
  bool finalize();
  void abort();
  // True when the last open created the file itself (failIfExists); a file that was there before
  // is never the caller's to delete.
  bool createdFile() const;

  bool cbrApplied() const;
  bool qualityApplied() const;
  bool audioOk() const;
  int32_t lastError() const;  // negative FFmpeg error code of the last recorded failure, 0 none
  Mp4WriterStats statistics() const;

  std::u16string error;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
