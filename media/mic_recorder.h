#pragma once
// Recording from the default capture device (the microphone) into memory as 48 kHz stereo 16-bit
// PCM, and writing 16-bit PCM WAV files. A capture thread per recording converts every block the
// device delivers on the fly; the user-interface thread starts and stops it and reads `samples`
// only after the stop has joined the thread.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

struct MicRecorder {
  MicRecorder() = default;
  ~MicRecorder();  // stops a running capture and joins its thread
  MicRecorder(const MicRecorder&) = delete;
  MicRecorder& operator=(const MicRecorder&) = delete;

  std::u16string error;  // translated reason of the last failed start
  std::atomic<bool> capturing{false};
  std::thread thread;
  std::vector<int16_t> samples;  // interleaved left, right at 48000 Hz
  int32_t deviceRate = 0;
  int32_t deviceChannels = 0;
  int32_t deviceBits = 0;
  bool deviceIsFloat = false;
  int wakeFd = -1;  // interrupts the capture thread's wait at the stop
};

// True when capturing (or already capturing); false with `error` set.
bool startMicCapture(MicRecorder& recorder);
// Clears `capturing` and joins the capture thread. Must not be called from the capture thread.
void stopMicCapture(MicRecorder& recorder);
// Converts `frames` frames of the device format to 48 kHz stereo 16-bit (nearest earlier sample,
// no filtering) and appends them; a silent block appends zeros of its length.
void appendCapturedSamples(MicRecorder& recorder, const uint8_t* data, uint32_t frames, bool silent);

// Writes a 44-byte header and the samples; false (and no file left) when there is nothing to
// write, the rate or channel count is 0, or a write fails. An existing file is replaced.
bool writeWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
                uint16_t channels);

// Where a recording is saved: beside the project file, else in `documents`; the file name is the
// translated "녹음_YYYYMMDD_hhmmss.wav" for the local time `when`.
std::filesystem::path micRecordingPath(const std::filesystem::path& projectPath,
                                       const std::filesystem::path& documents, const std::tm& when);
