// The sticker pictures' first loads before an export's worker runs. The pictures are loaded once per
// process, so this test runs in a process of its own: in a shared process an earlier export (or an
// earlier run of this test) would already have tried them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/picture_files.h"
#include "render/export_runner.h"
#include "state/editor_state.h"
#include "tests/render/export_fixtures.h"
#include "tests/render/export_runner_wiring.h"
#include "tests/support/own_process.h"

namespace fs = std::filesystem;

namespace {

// The worker must never make a sticker picture's first load (the slots carry no lock), so the
// runner tries all of them on this thread first, even for a project without a picture sticker and
// a job that fails at once.
TEST(ExportJob, EveryStickerPictureIsTriedBeforeTheWorkerRuns) {
  if (!inAProcessOfItsOwn()) return;
  wireExportRunner();
  ASSERT_EQ(stickerLoadMisses(), 0);  // a fresh process: nothing was tried yet
  int64_t missingFiles = 0;
  for (int32_t i = 0; i < kStickerPictureCount; ++i) {
    missingFiles += !fs::exists(elementsFolder() / (std::string(kStickerPictureNames[i]) + ".png"));
  }
  EditorState editor;
  std::u16string error;
  fs::path leftOver;
  const fs::path target = exportfx::freshFolder("stickers") / "out.mp4";
  ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportFailed);  // no clips
  EXPECT_EQ(stickerLoadMisses(), missingFiles);
  for (int32_t i = 0; i < kStickerPictureCount; ++i) loadStickerImage(i);
  EXPECT_EQ(stickerLoadMisses(), missingFiles);  // nothing was left untried
  exportRunnerServices() = ExportRunnerServices();
}

}  // namespace
