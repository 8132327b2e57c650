// The start-up wiring as the program runs it (Qt dialogs first, then the automation's and the
// subsystems' seams, then the editor state): every entry of every service table is filled unless
// its work comes later, the wired commands do their work from the main window (autosave, the
// resume offer, the file menu, closing during an export), the folder chooser works from a disabled
// owner, and a one-clip project exports with its sound through the wired services alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "automation/automation_wiring.h"
#include "automation/screenshot_tour.h"
#include "captions/speech_tool_setup.h"
#include "editor/object_services.h"
#include "editor/page_services.h"
#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/window_host.h"
#include "project/projects_folder.h"
#include "project/sticker_names.h"
#include "render/export_audio_feed.h"
#include "render/export_files.h"
#include "render/export_runner.h"
#include "render/export_settings_window.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "render/size_optimiser.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/subsystem_wiring.h"
#include "state/automation_ii_seams.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"
#include "ui/ui_fonts.h"

namespace fs = std::filesystem;

namespace {

class Wiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    platform::installQtDialogs();
    installAutomationWiring();
    installSubsystemWiring();
  }
};

// Entries that wait for later work and may still be empty in the program. Whoever fills one in the
// wiring deletes its line here: the test fails for an empty entry that is not listed, and for a
// listed entry that is filled.
const std::set<std::string> kWaitingForLaterWork = {};

struct Entry {
  std::string name;
  bool filled;
};
#define KD_ENTRY(table, member) Entry{#member, static_cast<bool>(table.member)}

// Every table holds nothing but std::function entries, so its size counts them: a member added to
// a table and not to its list here fails the walk.
template <typename Table>
void listTable(std::vector<Entry>& all, const char* tableName, const Table&, std::vector<Entry> entries) {
  EXPECT_EQ(sizeof(Table), entries.size() * sizeof(std::function<void()>))
      << tableName << ": the table's members and the entries listed here differ";
  for (Entry& e : entries) all.push_back(Entry{std::string(tableName) + "." + e.name, e.filled});
}

TEST_F(Wiring, EveryEntryOfEveryTableIsFilledOrWaitsForLaterWork) {
  std::vector<Entry> all;
  const ShellSeams& shell = shellSeams();
  listTable(all, "shell", shell,
            {KD_ENTRY(shell, paintHome), KD_ENTRY(shell, paintEditor), KD_ENTRY(shell, pageInput),
              KD_ENTRY(shell, homePageInput), KD_ENTRY(shell, editorPageInput),
             KD_ENTRY(shell, addMediaFile), KD_ENTRY(shell, addMediaFiles), KD_ENTRY(shell, autosaveIfDirty),
             KD_ENTRY(shell, runStartupScript),
             KD_ENTRY(shell, refreshPreview), KD_ENTRY(shell, playbackTick), KD_ENTRY(shell, armRefineTimer),
             KD_ENTRY(shell, optimizeVideoCommand), KD_ENTRY(shell, resetHomeHover), KD_ENTRY(shell, logHomeEvent),
             KD_ENTRY(shell, clearWorkerPostedFlags), KD_ENTRY(shell, cancelActiveExport),
             KD_ENTRY(shell, signalFilmstripStop), KD_ENTRY(shell, signalWaveStop), KD_ENTRY(shell, stopAudioOutput),
             KD_ENTRY(shell, startWorkers), KD_ENTRY(shell, autoSaveResumeTarget), KD_ENTRY(shell, startUpdater),
             KD_ENTRY(shell, openProjectCommand), KD_ENTRY(shell, openProjectFile), KD_ENTRY(shell, saveProjectFile),
             KD_ENTRY(shell, saveProjectAs),
             KD_ENTRY(shell, runExport), KD_ENTRY(shell, subtitleImportDialog), KD_ENTRY(shell, exportAudioOnly),
             KD_ENTRY(shell, toggleMicRecording), KD_ENTRY(shell, micRecording), KD_ENTRY(shell, autoCaptionCommand),
             KD_ENTRY(shell, showCaptionLanguageMenu), KD_ENTRY(shell, toggleWaveform),
             KD_ENTRY(shell, noteUserStateAtStart), KD_ENTRY(shell, installProbeHooks), KD_ENTRY(shell, checkShotsFolder),
             KD_ENTRY(shell, runScreenshotTour)});
  const EditorStateSeams& state = editorStateSeams();
  listTable(all, "editorState", state,
            {KD_ENTRY(state, makeAudioOut), KD_ENTRY(state, makeFilmstripState), KD_ENTRY(state, makeWaveState),
             KD_ENTRY(state, makeMicRecorder), KD_ENTRY(state, stopWaveWorker), KD_ENTRY(state, stopFilmstripWorker),
             KD_ENTRY(state, stopAudioOutput)});
  const ProjectHooks& project = projectHooks();
  listTable(all, "project", project,
            {KD_ENTRY(project, stopPlayback), KD_ENTRY(project, refreshPreview), KD_ENTRY(project, invalidateMainWindow),
             KD_ENTRY(project, updateWindowTitle), KD_ENTRY(project, clearFilmstripCache),
             KD_ENTRY(project, clearWaveCache), KD_ENTRY(project, setScrubDecoderAsset),
             KD_ENTRY(project, loadProgress)});
  const PlaybackServices& playback = playbackServices();
  listTable(all, "playback", playback,
            {KD_ENTRY(playback, audioClock), KD_ENTRY(playback, startAudioAt), KD_ENTRY(playback, stopPlayback),
             KD_ENTRY(playback, invalidate), KD_ENTRY(playback, counterNow)});
  const PreviewServices& preview = previewServices();
  listTable(all, "preview", preview, {KD_ENTRY(preview, armRefineTimer), KD_ENTRY(preview, maskEditClip)});
  const ExportSettingsServices& exportWindow = exportSettingsServices();
  listTable(all, "exportWindow", exportWindow,
            {KD_ENTRY(exportWindow, pickFolder), KD_ENTRY(exportWindow, askYesNo), KD_ENTRY(exportWindow, stopPlayback),
             KD_ENTRY(exportWindow, enableWindow)});
  const ExportRunnerServices& runner = exportRunnerServices();
  listTable(all, "exportRunner", runner,
            {KD_ENTRY(runner, repaint), KD_ENTRY(runner, pumpMessages), KD_ENTRY(runner, quitSeen), KD_ENTRY(runner, repostQuit),
             KD_ENTRY(runner, endBusyOverlay), KD_ENTRY(runner, expireBusyNote)});
  const ExportMixService& mix = exportMixService();
  listTable(all, "exportMix", mix, {KD_ENTRY(mix, mix)});
  const AutomationIISeams& later = automationIISeams();
  listTable(all, "automationII", later,
            {KD_ENTRY(later, runGestureSteps), KD_ENTRY(later, runInspectorJobSteps),
             KD_ENTRY(later, runStylingViewSteps), KD_ENTRY(later, runAudioSelfTest),
             KD_ENTRY(later, dumpProjectAudio), KD_ENTRY(later, runBlendSelfTest),
             KD_ENTRY(later, runAdjustSelfTest), KD_ENTRY(later, layoutCoverRecord)});
  const SizeOptimiserServices& optimiser = sizeOptimiserServices();
  listTable(all, "sizeOptimiser", optimiser,
            {KD_ENTRY(optimiser, addMediaFile), KD_ENTRY(optimiser, stopPlayback), KD_ENTRY(optimiser, updateWindowTitle),
             KD_ENTRY(optimiser, invalidate), KD_ENTRY(optimiser, autosaveIfDirty),
             KD_ENTRY(optimiser, destroyMainWindow)});
  const EditorPageServices& page = editorPageServices();
  listTable(all, "editorPage", page,
            {KD_ENTRY(page, paintLibraryPanel), KD_ENTRY(page, paintPreviewPane), KD_ENTRY(page, paintInspector),
             KD_ENTRY(page, paintClipToolRow), KD_ENTRY(page, paintStatusBar), KD_ENTRY(page, showMainMenu),
             KD_ENTRY(page, showShortcutHelp), KD_ENTRY(page, panelInput), KD_ENTRY(page, panelCursor),
             KD_ENTRY(page, autoCaptionCommand), KD_ENTRY(page, captionLanguage), KD_ENTRY(page, captionLanguageName),
             KD_ENTRY(page, showCaptionLanguageMenu), KD_ENTRY(page, setClipSpeed), KD_ENTRY(page, setClipVolume),
             KD_ENTRY(page, dragTrimClipStart),
             KD_ENTRY(page, dragTrimClipEnd)});
  const ObjectServices& objects = objectServices();
  listTable(all, "objects", objects,
            {KD_ENTRY(objects, currentTextRecord), KD_ENTRY(objects, selectedSticker),
             KD_ENTRY(objects, selectedOverlayObject), KD_ENTRY(objects, findTextById),
             KD_ENTRY(objects, hasObjectSelection), KD_ENTRY(objects, setObjectSizeRotation),
             KD_ENTRY(objects, isTrackOfItemLocked), KD_ENTRY(objects, beginTextEditUndo),
             KD_ENTRY(objects, effectiveOutlineWidth),
             KD_ENTRY(objects, addStickerAtPlayhead), KD_ENTRY(objects, addTextAtPlayhead),
             KD_ENTRY(objects, applyTextPreset), KD_ENTRY(objects, canRunTimelineCommand),
             KD_ENTRY(objects, deleteTextItem),
             KD_ENTRY(objects, deleteSelectedItem)});
  const platform::DialogServices& dialogs = platform::dialogServices();
  listTable(all, "dialogs", dialogs,
            {KD_ENTRY(dialogs, messageBox), KD_ENTRY(dialogs, question), KD_ENTRY(dialogs, okCancel),
             KD_ENTRY(dialogs, choice), KD_ENTRY(dialogs, popupMenu), KD_ENTRY(dialogs, openFiles),
             KD_ENTRY(dialogs, saveFile), KD_ENTRY(dialogs, pickFolder), KD_ENTRY(dialogs, openWebPage),
             KD_ENTRY(dialogs, chooseColour), KD_ENTRY(dialogs, textDrawn), KD_ENTRY(dialogs, windowTextSet),
             KD_ENTRY(dialogs, mayStartProgram), KD_ENTRY(dialogs, mayRequestUrl)});
  const TourCommands& tour = tourCommands();
  listTable(all, "tour", tour,
            {KD_ENTRY(tour, addTextAtPlayhead), KD_ENTRY(tour, addStickerAtPlayhead),
             KD_ENTRY(tour, showTimelineCommandMenu)});
  const SpeechInstallServices& speechInstall = speechInstallServices();
  listTable(all, "speechInstall", speechInstall, {KD_ENTRY(speechInstall, moveFolder)});

  std::set<std::string> names;
  for (const Entry& e : all) {
    names.insert(e.name);
    const bool waiting = kWaitingForLaterWork.count(e.name) != 0;
    EXPECT_TRUE(e.filled || waiting) << e.name << " is empty in the program";
    EXPECT_FALSE(e.filled && waiting) << e.name << " is filled now: delete it from kWaitingForLaterWork";
  }
  for (const std::string& name : kWaitingForLaterWork) EXPECT_TRUE(names.count(name)) << name << " names no entry";

  // The project reader finds sticker pictures by the loader's own table.
  EXPECT_EQ(stickerPictureIndex(u"not-a-sticker"), -1);
  const std::string last = kStickerPictureNames[kStickerPictureCount - 1];
  EXPECT_EQ(stickerPictureIndex(std::u16string(last.begin(), last.end())), kStickerPictureCount - 1);

  // An editor state made after the wiring has its real workers and sound output, and the
  // playback clock shares the audio output's counter.
  EditorState editor;
  EXPECT_TRUE(editor.audioOut && editor.filmstrip && editor.wave);
  audiomix::AudioClock clock;
  EXPECT_FALSE(playback.audioClock(editor, clock));  // nothing plays yet
  const int64_t before = audiomix::audioCounterNow();
  const int64_t now = playback.counterNow();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 10'000'000);
}

// A main window of the program's own procedure over a fresh editor state.
class MainWindowOf {
 public:
  explicit MainWindowOf(EditorState& state) : state_(state) {
    window::CreateRequest request;
    request.procedure = &mainWndProc;
    request.title = u"wired";
    request.width = 640;
    request.height = 400;
    request.createParam = &state;
    handle_ = window::createWindow(request);
  }
  ~MainWindowOf() {
    if (window::isWindow(handle_)) window::destroyWindow(handle_);
    window::pumpPendingMessages();
    window::clearQuitRequest();
    destroyUiFonts(state_);
  }
  WindowHandle handle() const { return handle_; }

 private:
  EditorState& state_;
  WindowHandle handle_ = nullptr;
};

// The dialogs the file commands open, answered without a window; the program's own are put back.
class ScriptedDialogs {
 public:
  ScriptedDialogs() : saved_(platform::dialogServices()) {
    platform::DialogServices& d = platform::dialogServices();
    d.messageBox = [this](void*, const std::u16string& text, const std::u16string&, platform::MessageIcon) {
      messages.push_back(text);
    };
    d.saveFile = [this](const platform::FileDialogRequest&) { return saveAs; };
    d.openFiles = [this](const platform::FileDialogRequest&) { return std::vector<fs::path>{open}; };
  }
  ~ScriptedDialogs() { platform::dialogServices() = saved_; }
  std::vector<std::u16string> messages;
  fs::path saveAs, open;

 private:
  platform::DialogServices saved_;
};

TEST_F(Wiring, AutosaveTimerAndResumeOfferRunInTheProgram) {
  TempHome home;
  EditorState state;
  MainWindowOf main(state);
  ASSERT_TRUE(window::isWindow(main.handle()));
  const fs::path video = exportfx::numberedVideo("wired.mp4", 1, 25, 0, true);
  state.media.push_back(exportfx::mediaRecord(video));
  state.clips.push_back(exportfx::clipOf(0, 0, 1000));
  state.dirty = 1;
  window::sendWindowMessage(main.handle(), wm::kTimer, kTimerAutosave, 0);
  EXPECT_EQ(state.dirty, 0);
  const fs::path saved = state.projectPath;
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.parent_path(), projectsFolder());
  EXPECT_GT(fs::file_size(saved), 0u);

  // The single autosave file of older versions moves into the projects folder once, and the newest
  // project is offered.
  const fs::path old = home.data / "Kordane Cut" / "autosave.kdcut";
  fs::copy_file(saved, old);
  fs::last_write_time(saved, fs::last_write_time(saved) - std::chrono::hours(1));
  EditorState next;
  shellSeams().autoSaveResumeTarget(next);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(next.resumeOffered, 1);
  EXPECT_NE(next.resumePath, saved);
  EXPECT_EQ(next.resumePath.parent_path(), projectsFolder());
}

TEST_F(Wiring, FileMenuOpensSavesAndSavesAs) {
  TempHome home;
  ScriptedDialogs dialogs;
  EditorState state;
  MainWindowOf main(state);
  const fs::path video = exportfx::numberedVideo("wired.mp4", 1, 25, 0, true);
  state.media.push_back(exportfx::mediaRecord(video));
  state.clips.push_back(exportfx::clipOf(0, 0, 1000));
  state.dirty = 1;

  dialogs.saveAs = home.root / "menu.kdcut";
  runMainMenuCommand(state, 2);  // Save of an untitled project asks for a name
  EXPECT_EQ(state.projectPath, dialogs.saveAs);
  EXPECT_EQ(state.dirty, 0);
  ASSERT_TRUE(fs::exists(dialogs.saveAs));
  EXPECT_EQ(dialogs.messages.size(), 1u);

  state.clips.push_back(exportfx::clipOf(0, 0, 500));
  state.dirty = 1;
  runMainMenuCommand(state, 2);  // with a file: saved silently
  EXPECT_EQ(state.dirty, 0);
  EXPECT_EQ(dialogs.messages.size(), 1u);

  dialogs.saveAs = home.root / "copy.kdcut";
  runMainMenuCommand(state, 3);
  EXPECT_EQ(state.projectPath, dialogs.saveAs);

  EditorState other;
  MainWindowOf otherMain(other);
  dialogs.open = home.root / "menu.kdcut";
  runMainMenuCommand(other, 1);
  EXPECT_EQ(other.projectPath, dialogs.open);
  EXPECT_EQ(other.clips.size(), 2u);
  EXPECT_EQ(other.page, 2);
}

// The main menu reaches the SubRip import and the auto-caption command of the program.
TEST_F(Wiring, CaptionEntriesOfTheMainMenu) {
  TempHome home;
  ScriptedDialogs dialogs;
  EditorState state;
  MainWindowOf main(state);
  dialogs.open = home.root / "two.srt";
  std::ofstream(dialogs.open) << "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,500\nsecond\n";
  runMainMenuCommand(state, 7);
  ASSERT_EQ(state.texts.size(), 2u);
  EXPECT_EQ(state.texts[1].text, u"second");
  EXPECT_EQ(dialogs.messages.size(), 1u);  // the count of imported captions

  runMainMenuCommand(state, 10);  // no clips: nothing to transcribe, said in a box
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages.back(), tr(u"타임라인이 비어 있습니다."));
}

TEST_F(Wiring, ClosingDuringAnExportCancelsIt) {
  EditorState state;
  MainWindowOf main(state);
  const fs::path video = exportfx::numberedVideo("wired.mp4", 1, 25, 0, true);
  state.media.push_back(exportfx::mediaRecord(video));
  for (int i = 0; i < 30; ++i) state.clips.push_back(exportfx::clipOf(0, 0, 1000));
  const fs::path folder = exportfx::freshFolder("wired-close");
  // The close arrives while the job runs: the runner's pump serves it.
  window::postWindowMessage(main.handle(), wm::kClose, 0, 0);
  std::u16string error;
  fs::path leftOver;
  EXPECT_EQ(runExportJob(state, folder / "out.mp4", false, FileIdentity(), &error, &leftOver), kExportCancelled);
  EXPECT_EQ(state.closeAfterExport, 1);
  EXPECT_TRUE(window::isWindow(main.handle()));  // closed once the export's command has reported
  EXPECT_TRUE(fs::is_empty(folder));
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
  // Answered once it shows, however long the dialog takes to come up.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || sawDialog) return;
    sawDialog = true;
    dialogEnabled = dialog->isEnabled();
    dialog->setDirectory(QString::fromStdString(chosen.string()));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, reached through the public slot
  });
  poll.start(20);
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
