// Every write that replaces a user's file reaches the disk before its rename, and the rename does
// too: the new file is synced under its temporary name, then its folder. One row per writer: the
// MP4 export, the sound-only export, the size optimiser's output, the WAV recording, the settings
// file and the project file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/mic_recorder.h"
#include "platform/settings_store.h"
#include "render/export_audio_feed.h"
#include "render/export_files.h"
#include "render/export_runner.h"
#include "render/size_optimiser.h"
#include "render/sound_export.h"
#include "state/editor_state.h"
#include "state/project_save.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/support/fsync_log.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

TEST(DurableWrites, EveryReplacingWriteSyncsTheFileThenItsFolder) {
  TempHome home;
  bindExportMixer();
  const fs::path video = numberedVideo("durable.mp4", 1, 25, 0, true);
  // A source far above the export's rate, so the optimiser keeps its smaller copy.
  const fs::path heavy = fixtures::make("durable-heavy.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1", "-f",
                                                              "lavfi", "-i", "sine=d=1", "-c:v", "libx264", "-qp", "0",
                                                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  ASSERT_FALSE(video.empty() || heavy.empty());
  EditorState editor;
  editor.media.push_back(mediaRecord(video));
  editor.clips = {clipOf(0, 0, 1000)};
  const fs::path folder = freshFolder("durable");

  // Each writer returns the file it replaced or made, empty when it failed.
  struct Row {
    const char* writer;
    std::function<fs::path()> write;
  };
  auto when = [](bool ok, const fs::path& p) { return ok ? p : fs::path(); };
  const Row rows[] = {
      {"MP4 export",
       [&] {
         std::u16string error;
         fs::path leftOver;
         const fs::path target = folder / "export.mp4";
         return when(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver) == kExportDone, target);
       }},
      {"sound-only export",
       [&] {
         std::u16string error;
         return when(writeAudioOnly(&editor, folder / "sound.m4a", FileIdentity(), &error), folder / "sound.m4a");
       }},
      {"size optimiser",
       [&] {
         fs::path output;
         int64_t before = 0, after = 0;
         std::u16string error;
         return when(optimizeVideoFile(&editor, heavy, &output, &before, &after, &error) == kOptimiseDone, output);
       }},
      {"WAV recording",
       [&] {
         return when(writeWav16(folder / "voice.wav", std::vector<int16_t>(9600, 100), 48000, 2), folder / "voice.wav");
       }},
      {"settings file",
       [&] {
         const char* key = "HKCU\\Software\\Kordane Cut";
         return when(settings::writeDword(key, "eulaVer", 1), settings::storeFileFor(key));
       }},
      {"project file", [&] { return when(saveProjectFile(editor, folder / "p.kdcut"), folder / "p.kdcut"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.writer);
    fsynclog::clear();
    const fs::path target = row.write();
    if (target.empty()) {
      ADD_FAILURE() << "the write failed";
      continue;
    }
    const std::vector<fsynclog::Call> calls = fsynclog::calls();
    const fs::path where = fs::canonical(target.parent_path());
    size_t file = calls.size();
    for (size_t i = 0; i < calls.size() && file == calls.size(); ++i)
      if (!calls[i].folder && calls[i].path.parent_path() == where && calls[i].path.filename() != target.filename())
        file = i;
    if (file == calls.size()) {
      ADD_FAILURE() << "the new file was never synced under its temporary name";
      continue;
    }
    bool folderAfter = false;
    for (size_t i = file + 1; i < calls.size(); ++i) folderAfter = folderAfter || (calls[i].folder && calls[i].path == where);
    EXPECT_TRUE(folderAfter) << "the folder was not synced after the file";
  }
}

}  // namespace
