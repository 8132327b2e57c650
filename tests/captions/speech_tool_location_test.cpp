// Finding the speech tool and its model: the configured folder first, then the installation and
// the program folders; the model scores and the 10 MiB floor; the search of an unpacked archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "captions/speech_tool_location.h"
#include "platform/utf.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// A private home, and PATH pointing at two empty folders of it, for one test.
class ToolSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) savedPath_ = path;
    pathA_ = home_.root / "bin-a";
    pathB_ = home_.root / "bin-b";
    fs::create_directories(pathA_);
    fs::create_directories(pathB_);
    ::setenv("PATH", (pathA_.string() + ":" + pathB_.string()).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

  static fs::path program(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  static fs::path model(const fs::path& folder, const std::string& name, std::uintmax_t size = 10 * 1024 * 1024) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << "m";
    fs::resize_file(path, size);  // sparse: no disk space used
    return path;
  }

  TempHome home_;
  fs::path pathA_, pathB_;
  std::string savedPath_;
};

TEST(ModelPreference, Scores) {
  const struct {
    const char16_t* name;
    int32_t score;
  } cases[] = {{u"ggml-small.bin", 3},        {u"ggml-base.bin", 2},      {u"GGML-LARGE-V3.bin", 5},
               {u"ggml-base.en.bin", -98},   {u"ggml-tiny-en.bin", -99}, {u"ggml-medium.bin", 4},
               {u"model.bin", 0},            {u"english.bin", 0}};
  for (const auto& c : cases) EXPECT_EQ(modelPreference(c.name), c.score) << wideToUtf8(c.name);
}

TEST_F(ToolSearch, ModelsOfTheToolFolder) {
  const fs::path folder = home_.root / "tool";
  program(folder, "whisper-cli");
  model(folder, "ggml-base.en.bin");
  SpeechToolLocation found;
  ASSERT_TRUE(locateWhisper(folder, u"", found));
  EXPECT_EQ(found.model, folder / "ggml-base.en.bin");
  EXPECT_TRUE(found.englishOnly);
  model(folder, "ggml-base.bin");
  ASSERT_TRUE(locateWhisper(folder, u"", found));
  EXPECT_EQ(found.model, folder / "ggml-base.bin");
  EXPECT_FALSE(found.englishOnly);
  EXPECT_EQ(found.tool, folder / "whisper-cli");
  EXPECT_EQ(found.toolFolder, folder);

  // The floor: 10 MiB counts, one byte less does not.
  const fs::path floor = home_.root / "floor";
  program(floor, "whisper-cli");
  model(floor, "ggml-small.bin", 10 * 1024 * 1024 - 1);
  EXPECT_FALSE(locateWhisper(floor, u"", found));
  model(floor, "ggml-tiny.bin", 10 * 1024 * 1024);
  ASSERT_TRUE(locateWhisper(floor, u"", found));
  EXPECT_EQ(found.model.filename(), "ggml-tiny.bin");

  // A better model in "models" wins over the folder's own; a worse one does not.
  const fs::path nested = home_.root / "nested";
  program(nested, "whisper-cli");
  model(nested, "ggml-base.bin");
  model(nested / "models", "ggml-small.bin");
  ASSERT_TRUE(locateWhisper(nested, u"", found));
  EXPECT_EQ(found.model, nested / "models" / "ggml-small.bin");
  const fs::path swapped = home_.root / "swapped";
  program(swapped, "whisper-cli");
  model(swapped, "ggml-small.bin");
  model(swapped / "models", "ggml-base.bin");
  ASSERT_TRUE(locateWhisper(swapped, u"", found));
  EXPECT_EQ(found.model, swapped / "ggml-small.bin");
}

TEST_F(ToolSearch, ConfiguredFolderAndModel) {
  const fs::path folder = home_.root / "configured";
  program(folder, "whisper-cli");
  const fs::path elsewhere = model(home_.root / "models-elsewhere", "ggml-medium.en.bin");
  // A complete installation in a later candidate is not looked at once the configured folder has a tool.
  program(pathB_, "whisper-cli");
  model(pathB_, "ggml-small.bin");

  SpeechToolLocation found;
  ASSERT_TRUE(locateWhisper(folder, utf8ToWide(elsewhere.string()), found));
  EXPECT_EQ(found.tool, folder / "whisper-cli");
  EXPECT_EQ(found.model, elsewhere);
  EXPECT_TRUE(found.englishOnly);  // scored on the whole path

  EXPECT_FALSE(locateWhisper(folder, u"", found));
  EXPECT_EQ(found.tool, folder / "whisper-cli");
  EXPECT_TRUE(found.model.empty());
  // A configured model that is a folder, or gone, is ignored.
  EXPECT_FALSE(locateWhisper(folder, utf8ToWide(home_.root.string()), found));
  EXPECT_FALSE(locateWhisper(folder, u"/no/such/model.bin", found));
}

TEST_F(ToolSearch, CandidateFolders) {
  SpeechToolLocation found;
  EXPECT_FALSE(locateWhisper({}, u"", found));
  EXPECT_TRUE(found.tool.empty());

  // A tool without a model in the first PATH folder, a complete one in the second: the second wins.
  program(pathA_, "whisper-cli");
  EXPECT_FALSE(locateWhisper({}, u"", found));
  EXPECT_EQ(found.tool, pathA_ / "whisper-cli");
  program(pathB_, "whisper-cli");
  model(pathB_, "ggml-base.bin");
  ASSERT_TRUE(locateWhisper({}, u"", found));
  EXPECT_EQ(found.tool, pathB_ / "whisper-cli");

  // The installation folder comes first.
  const fs::path installed = home_.data / "Kordane" / "Cut" / "whisper";
  program(installed, "whisper-cli");
  model(installed, "ggml-small.bin");
  ASSERT_TRUE(locateWhisper({}, u"", found));
  EXPECT_EQ(found.tool, installed / "whisper-cli");

  // A tool without a model and a configured model elsewhere.
  fs::remove_all(installed);
  fs::remove(pathB_ / "ggml-base.bin");
  const fs::path elsewhere = model(home_.root / "m", "ggml-base.bin");
  ASSERT_TRUE(locateWhisper({}, utf8ToWide(elsewhere.string()), found));
  EXPECT_EQ(found.tool, pathA_ / "whisper-cli");
  EXPECT_EQ(found.model, elsewhere);
}

// The older names count in a folder the user chose, never in the folders of every program; a file
// that cannot run is no tool.
TEST_F(ToolSearch, ToolNames) {
  const fs::path chosen = home_.root / "old-build";
  program(chosen, "main");
  model(chosen, "ggml-base.bin");
  SpeechToolLocation found;
  ASSERT_TRUE(locateWhisper(chosen, u"", found));
  EXPECT_EQ(found.tool, chosen / "main");
  program(chosen, "whisper-cli");
  ASSERT_TRUE(locateWhisper(chosen, u"", found));
  EXPECT_EQ(found.tool, chosen / "whisper-cli");

  program(pathA_, "whisper");
  model(pathA_, "ggml-base.bin");
  EXPECT_FALSE(locateWhisper({}, u"", found));
  const fs::path plain = home_.root / "plain";
  fs::create_directories(plain);
  std::ofstream(plain / "whisper-cli") << "not a program";
  model(plain, "ggml-base.bin");
  EXPECT_FALSE(findSpeechRuntime(plain, found));
}

TEST_F(ToolSearch, ArchiveSearchGoesTwoLevelsDown) {
  const fs::path unpacked = home_.root / "unpacked";
  program(unpacked / "a" / "b", "whisper-cli");
  EXPECT_EQ(findWhisperCli(unpacked, 0), unpacked / "a" / "b" / "whisper-cli");
  const fs::path deeper = home_.root / "deeper";
  program(deeper / "a" / "b" / "c", "whisper-cli");
  EXPECT_TRUE(findWhisperCli(deeper, 0).empty());
}

TEST_F(ToolSearch, InstallationFolders) {
  EXPECT_EQ(speechToolBaseDir(), home_.data / "Kordane" / "Cut");
  EXPECT_TRUE(fs::is_directory(home_.data / "Kordane" / "Cut"));
  EXPECT_EQ(whisperBaseFolder(), home_.data / "Kordane" / "Cut" / "whisper");
  EXPECT_EQ(speechStagingDir(), home_.data / "Kordane" / "Cut" / ".staging");
}

}  // namespace
