// Recording from the default capture device, which in the test runner is the null sink's monitor:
// whatever plays is what the "microphone" hears. The recording is held to what the device really
// delivered (AlsaReadTap); how much it delivered in the time is the device's own real-time bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "editor/mic_recorder_command.h"
#include "i18n/i18n.h"
#include "media/mic_recorder.h"
#include "platform/dialogs.h"
#include "state/editor_state.h"
#include "tests/media/alsa_read_tap.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

namespace {

// The null sink's monitor hands the first capture after a quiet spell its sound about a second
// late; one short capture beforehand makes the next one start at once.
void warmUpMonitor() {
  MicRecorder warm;
  if (!startMicCapture(warm)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stopMicCapture(warm);
}

// The byte at which two recordings first differ (the shorter one's length when one is the start of
// the other), for a message that stays one line.
size_t firstDifference(const std::vector<int16_t>& samples, const std::vector<uint8_t>& bytes) {
  const auto* recorded = reinterpret_cast<const uint8_t*>(samples.data());
  const size_t n = std::min(samples.size() * sizeof(int16_t), bytes.size());
  for (size_t i = 0; i < n; ++i)
    if (recorded[i] != bytes[i]) return i;
  return n;
}

}  // namespace

TEST(MicCapture, RecordsTwoSecondsOfAPlayingToneIntoAWavFile) {
  const std::filesystem::path tone = fixtures::make(
      "capture-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-af",
                           "volume=2", "-ac", "2", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(tone.empty());
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    // The tone plays first, with a short latency: the null sink renders in blocks of the latency
    // its players ask for, and its monitor (our microphone here) gets the sound only block by block.
    std::thread player([&] { fixtures::run({"paplay", "--latency-msec=100", tone.string()}); });
    warmUpMonitor();
    MicRecorder recorder;
    std::vector<uint8_t> delivered;
    int64_t reads = 0;
    const auto began = std::chrono::steady_clock::now();
    {
      const AlsaReadTap tap;
      const bool started = startMicCapture(recorder);
      EXPECT_TRUE(started) << std::string(recorder.error.begin(), recorder.error.end());
      EXPECT_TRUE(startMicCapture(recorder));  // already capturing
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      stopMicCapture(recorder);
      delivered = tap.delivered();
      reads = tap.reads();
    }
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_FALSE(recorder.capturing);
    player.join();
    if (::testing::Test::HasFailure()) return;

    // What our code controls: every frame the device delivered is in the recording, once and in
    // order (the device's format here is the recording's own: 16-bit stereo at 48 kHz), and the
    // file holds the recording.
    ASSERT_EQ(recorder.deviceRate, 48000);
    ASSERT_EQ(recorder.deviceChannels, 2);
    ASSERT_EQ(recorder.deviceBits, 16);
    ASSERT_FALSE(recorder.deviceIsFloat);
    EXPECT_GT(reads, 1);
    const size_t recordedBytes = recorder.samples.size() * sizeof(int16_t);
    const bool same = recordedBytes == delivered.size() &&
                      std::memcmp(recorder.samples.data(), delivered.data(), delivered.size()) == 0;
    EXPECT_TRUE(same) << "recorded " << recordedBytes << " bytes; the device delivered " << delivered.size()
                      << " bytes in " << reads << " reads; first difference at byte "
                      << firstDifference(recorder.samples, delivered);
    const std::filesystem::path wav = fixtures::folder() / "recording.wav";
    ASSERT_TRUE(writeWav16(wav, recorder.samples, 48000, 2));
    EXPECT_EQ(fixtures::probeValue(wav, "a", "codec_name,sample_rate,channels"), "pcm_s16le\n48000\n2");
    const std::vector<int16_t> pcm = soundfx::readRaw(wav, 44);
    EXPECT_TRUE(pcm == recorder.samples) << "the file holds " << pcm.size() << " samples of "
                                         << recorder.samples.size();

    // What the device delivered in the time is its own: a sound server starved on a busy machine
    // delivers late or loses sound, and what is still on its way at the stop (up to the capture's
    // 200 ms buffer and the player's 100 ms blocks) is not delivered, so the length and a tone heard
    // from end to end are real-time bounds. Never more than the time it ran, though (a busy machine
    // may oversleep the two seconds).
    const double seconds = static_cast<double>(pcm.size()) / 2.0 / 48000.0;
    EXPECT_LT(seconds, ran + 0.3) << "recorded " << seconds << " s in " << ran << " s";
    const bool lengthHeld =
        bounds.device(seconds > ran - 0.35 && seconds < ran + 0.1,
                      "recorded " + std::to_string(seconds) + " s in " + std::to_string(ran) + " s");
    // The tone plays all through the recording: a recording without it (silence, or another
    // sound) is a recording of the wrong thing and fails whatever length the device delivered.
    // Only a recording too short to hold the second asked of it below is the device's alone.
    if (seconds < 1.2) {
      bounds.device(false, "only " + std::to_string(seconds) + " s to look for the tone in");
      return;
    }
    int64_t first = 0;
    int64_t last = 0;
    const bool heard = soundfx::soundSpan(pcm, 3000, first, last);
    ASSERT_TRUE(heard) << "no tone in the " << seconds << " s recorded";
    ASSERT_GE(last - first, 10 * 4800) << "the tone only in frames " << first << ".." << last << " of "
                                       << pcm.size() / 2;
    if (lengthHeld)
      bounds.device(last - first > static_cast<int64_t>(pcm.size() / 2) - 4800,
                    "tone in frames " + std::to_string(first) + ".." + std::to_string(last) + " of " +
                        std::to_string(pcm.size() / 2));
    // The tone is the tone: ffmpeg's sine is at 1/8 of full scale; doubled, then spread to two
    // channels at -3 dB. Its level in most 0.1 s stretches (the median, so that a stretch the
    // loaded machine let the player miss does not decide it). A stretch holding a gap (2 ms of
    // silence or more) is a gap in what the player played through the server, not ours: counted
    // as the device's and left out.
    std::vector<double> levels;
    int gapped = 0;
    for (int64_t f = first; f + 4800 <= last; f += 4800) {
      if (soundfx::quietRunFrames(pcm, f, 4800, 100) >= 96) {
        ++gapped;
        continue;
      }
      levels.push_back(soundfx::toneAmplitude(pcm, 1000.0, f, 4800));
    }
    bounds.device(gapped == 0,
                  std::to_string(gapped) + " tenths of the recorded tone hold a gap in what the player played");
    if (levels.empty()) return;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    const double level = levels[levels.size() / 2];
    EXPECT_NEAR(level, 4096.0 * 2.0 * std::sqrt(0.5), 150.0);
  });
}

TEST(MicCapture, StopWithoutStartIsHarmless) {
  MicRecorder recorder;
  stopMicCapture(recorder);
  EXPECT_FALSE(recorder.capturing);
  EXPECT_TRUE(recorder.samples.empty());
}

TEST(MicCapture, RecordCommandSavesBesideTheProjectAndImports) {
  const std::filesystem::path tone = fixtures::make(
      "command-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=4", "-ac", "2",
                           "-c:a", "pcm_s16le"});
  ASSERT_FALSE(tone.empty());
  std::vector<std::pair<std::u16string, platform::MessageIcon>> boxes;
  platform::dialogServices().messageBox = [&](void*, const std::u16string& text, const std::u16string&,
                                              platform::MessageIcon icon) { boxes.emplace_back(text, icon); };
  const std::filesystem::path folder = fixtures::folder() / "project";
  std::filesystem::create_directories(folder);
  EditorState st;
  st.projectPath = folder / "a.kdcut";

  std::thread player([&] { fixtures::run({"paplay", "--latency-msec=100", tone.string()}); });
  warmUpMonitor();
  toggleMicRecording(st);
  ASSERT_TRUE(micRecording(st));
  EXPECT_TRUE(boxes.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  toggleMicRecording(st);
  player.join();
  EXPECT_FALSE(micRecording(st));

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, platform::MessageIcon::Information) << wideToUtf8(boxes[0].first);
  ASSERT_EQ(st.media.size(), 1u);
  EXPECT_EQ(st.media[0].path.parent_path(), folder);
  EXPECT_EQ(st.media[0].path.extension(), ".wav");
  EXPECT_TRUE(std::filesystem::exists(st.media[0].path));
  EXPECT_NE(boxes[0].first.find(utf8ToWide(st.media[0].path.string())), std::u16string::npos);
  EXPECT_EQ(st.undoStack.size(), 1u);
  EXPECT_EQ(st.dirty, 1);
  platform::dialogServices().messageBox = nullptr;
}
