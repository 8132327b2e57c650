// The start-up wiring as the program runs it (Qt dialogs first, then the subsystems' seams, then
// the editor state): the seams it promises are filled, the folder chooser works from a disabled
// owner, and a one-clip project exports with its sound through the wired services alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <string>

#include "media/picture_files.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "project/editor_hooks.h"
#include "project/sticker_names.h"
#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "render/export_settings_window.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "shell/editor_state.h"
#include "shell/page_seams.h"
#include "shell/subsystem_wiring.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/shell/qt_test_app.h"

namespace fs = std::filesystem;

namespace {

class Wiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    platform::installQtDialogs();
    installSubsystemWiring();
  }
};

TEST_F(Wiring, StartUpFillsEverySeamItPromises) {
  const ShellSeams& shell = shellSeams();
  const ProjectHooks& project = projectHooks();
  const PlaybackServices& playback = playbackServices();
  const ExportSettingsServices& exportWindow = exportSettingsServices();
  const ExportRunnerServices& runner = exportRunnerServices();
  const struct {
    const char* name;
    bool filled;
  } seams[] = {
      {"shell.startWorkers", bool(shell.startWorkers)},
      {"shell.stopAudioOutput", bool(shell.stopAudioOutput)},
      {"shell.refreshPreview", bool(shell.refreshPreview)},
      {"shell.playbackTick", bool(shell.playbackTick)},
      {"shell.runExport", bool(shell.runExport)},
      {"shell.exportAudioOnly", bool(shell.exportAudioOnly)},
      {"shell.toggleMicRecording", bool(shell.toggleMicRecording)},
      {"shell.micRecording", bool(shell.micRecording)},
      {"shell.startUpdater", bool(shell.startUpdater)},
      {"project.refreshPreview", bool(project.refreshPreview)},
      {"project.clearFilmstripCache", bool(project.clearFilmstripCache)},
      {"project.clearWaveCache", bool(project.clearWaveCache)},
      {"project.setScrubDecoderAsset", bool(project.setScrubDecoderAsset)},
      {"playback.audioClock", bool(playback.audioClock)},
      {"playback.invalidate", bool(playback.invalidate)},
      {"playback.counterNow", bool(playback.counterNow)},
      {"export.mix", bool(exportMixService().mix)},
      {"runner.repaint", bool(runner.repaint)},
      {"runner.quitSeen", bool(runner.quitSeen)},
      {"window.pickFolder", bool(exportWindow.pickFolder)},
      {"window.askYesNo", bool(exportWindow.askYesNo)},
      {"window.enableWindow", bool(exportWindow.enableWindow)},
      {"dialogs.pickFolder", bool(platform::dialogServices().pickFolder)},
  };
  for (const auto& seam : seams) EXPECT_TRUE(seam.filled) << seam.name;

  // The project reader finds sticker pictures by the loader's own table.
  EXPECT_EQ(stickerPictureIndex(u"not-a-sticker"), -1);
  const std::string last = kStickerPictureNames[kStickerPictureCount - 1];
  EXPECT_EQ(stickerPictureIndex(std::u16string(last.begin(), last.end())), kStickerPictureCount - 1);

  // An editor state made after the wiring has its real workers and sound output, and the
  // playback clock shares the audio output's counter.
  EditorState state;
  EXPECT_TRUE(state.audioOut && state.filmstrip && state.wave);
  audiomix::AudioClock clock;
  EXPECT_FALSE(playback.audioClock(state, clock));  // nothing plays yet
  const int64_t before = audiomix::audioCounterNow();
  const int64_t now = playback.counterNow();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 10'000'000);
}

// The export window disables itself while the folder chooser runs; the chooser it owns must stay
// usable, and the answer comes back as the window's folder text.
TEST_F(Wiring, FolderChooserOfADisabledOwnerAnswers) {
  const fs::path chosen = exportfx::freshFolder("chosen folder");
  window::CreateRequest request;
  request.procedure = window::defaultWindowProcedure;
  request.title = u"owner";
  request.width = 300;
  request.height = 200;
  WindowHandle owner = window::createWindow(request);
  ASSERT_NE(owner, nullptr);
  const ExportSettingsServices& services = exportSettingsServices();
  services.enableWindow(owner, false);
  EXPECT_FALSE(window::isWindowEnabled(owner));

  bool dialogEnabled = false;
  bool sawDialog = false;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    sawDialog = true;
    dialogEnabled = dialog->isEnabled();
    dialog->setDirectory(QString::fromStdString(chosen.string()));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, reached through the public slot
  });
  std::u16string folder = u"/";
  EXPECT_TRUE(services.pickFolder(owner, u"pick", folder));
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(dialogEnabled);
  const std::string back(folder.begin(), folder.end());
  EXPECT_EQ(fs::path(back), chosen);

  services.enableWindow(owner, true);
  EXPECT_TRUE(window::isWindowEnabled(owner));
  window::destroyWindow(owner);
}

TEST_F(Wiring, OneClipProjectExportsWithItsSound) {
  const fs::path video = exportfx::numberedVideo("wired.mp4", 1, 25, 0, true);
  ASSERT_FALSE(video.empty());
  EditorState state;
  state.media.push_back(exportfx::mediaRecord(video));
  ASSERT_TRUE(state.media[0].probe.ok);
  state.clips.push_back(exportfx::clipOf(0, 0, 1000));

  const fs::path target = exportfx::freshFolder("wired-export") / "out.mp4";
  std::u16string error;
  fs::path leftOver;
  ASSERT_EQ(runExportJob(state, target, false, FileIdentity(), &error, &leftOver), kExportDone)
      << std::string(error.begin(), error.end());
  EXPECT_EQ(exportfx::probe(target, "v", "codec_name"), "h264");
  EXPECT_EQ(exportfx::countVideoFrames(target), 25);

  // The tone reaches the file only through the wired mixer; without it the track is silent.
  const std::vector<int16_t> pcm = fixtures::ffmpegPcm(target, 48000, 1);
  ASSERT_GT(pcm.size(), 24000u);
  double energy = 0;
  for (int16_t s : pcm) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(pcm.size())), 1000.0);
}

}  // namespace
