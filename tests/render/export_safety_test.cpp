// What an export may touch on disk: only the temporary file it created itself, a target name that
// is long in bytes still exports, and the sound-only export never replaces a file other than the
// one the user agreed to replace.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "i18n/i18n.h"
#include "platform/utf.h"
#include "render/export_audio_feed.h"
#include "render/export_files.h"
#include "render/export_runner.h"
#include "render/sound_export.h"
#include "state/editor_state.h"
#include "tests/render/export_fixtures.h"
#include "tests/support/short_file_text.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {


class ExportSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    bindExportMixer();
    const fs::path video = numberedVideo("numbered25.mp4", 1, 25, 0, true);
    ASSERT_FALSE(video.empty());
    editor.media.push_back(mediaRecord(video));
    editor.clips = {clipOf(0, 0, 1000)};
  }
  int run(const fs::path& target) {
    error.clear();
    leftOver.clear();
    return runExportJob(editor, target, false, FileIdentity(), &error, &leftOver);
  }
  EditorState editor;
  std::u16string error;
  fs::path leftOver;
};

// Files that look like this process's temporary exports, under every name the runner could have
// chosen in the next seconds by the earlier "<target>.<pid>-<tick>" rule, all stay.
TEST_F(ExportSafety, TheRunnerDeletesNoFileItDidNotCreate) {
  const fs::path folder = freshFolder("planted");
  const fs::path target = folder / "out.mp4";
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t tick = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  const std::string pid = std::to_string(::getpid());
  std::vector<fs::path> planted;
  for (uint64_t t = tick; t < tick + 3000; ++t) {
    planted.push_back(folder / ("out.mp4." + pid + "-" + std::to_string(static_cast<uint32_t>(t)) + ".kdexport.mp4"));
    std::ofstream(planted.back()) << "not the export's";
  }
  EXPECT_EQ(run(target), kExportDone) << wideToUtf8(error);
  for (const fs::path& p : planted) ASSERT_EQ(shortFileText(p), "not the export's") << p;
}

// 80 Hangul syllables and ".mp4" are 244 bytes: the target fits on disk, so the export does too.
TEST_F(ExportSafety, ATargetLongInBytesExports) {
  std::u16string name;
  for (int i = 0; i < 80; ++i) name.push_back(static_cast<char16_t>(u'가' + i));
  const fs::path folder = freshFolder("long");
  const fs::path target = folder / (wideToUtf8(name) + ".mp4");
  ASSERT_EQ(target.filename().native().size(), 244u);
  ASSERT_EQ(run(target), kExportDone) << wideToUtf8(error);
  EXPECT_EQ(probe(target, "v", "codec_name"), "h264");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The identity is the one the user agreed to: a file swapped in while the sound is mixed is refused
// and kept, and the finished sound stays in its temporary file for the user.
TEST_F(ExportSafety, SoundOnlyExportRefusesAFileSwappedInDuringTheMix) {
  const fs::path folder = freshFolder("swap");
  const fs::path target = folder / "sound.m4a";
  std::ofstream(target) << "agreed";
  const FileIdentity agreed = fileIdentity(target);
  ExportMixService& service = exportMixService();
  const auto realMix = service.mix;
  service.mix = [&](audiomix::MixOptions& options, const std::vector<MediaSourceRef>& media,
                    const std::vector<Clip>& clips, const std::vector<OverlayTrack>& tracks, std::vector<int16_t>& out,
                    const std::atomic<bool>* cancel, int64_t start, int64_t length) {
    std::ofstream(folder / "other") << "swapped in";
    fs::rename(folder / "other", target);
    realMix(options, media, clips, tracks, out, cancel, start, length);
  };
  EXPECT_FALSE(writeAudioOnly(&editor, target, agreed, &error));
  service.mix = realMix;
  EXPECT_EQ(shortFileText(target), "swapped in");
  EXPECT_EQ(error.rfind(tr(u"덮어써도 좋다고 하신 그 파일이 아닙니다. 덮어쓰지 않았습니다."), 0), 0u) << wideToUtf8(error);
  // Unchanged while it stays the agreed file: replaced.
  error.clear();
  ASSERT_TRUE(writeAudioOnly(&editor, target, fileIdentity(target), &error)) << wideToUtf8(error);
  EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
}

}  // namespace
