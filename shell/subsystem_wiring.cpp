#include "shell/subsystem_wiring.h"

#include <filesystem>
#include <string>
#include <utility>

#include "media/audiomix_audio_out.h"
#include "media/filmstrip_worker.h"
#include "media/mic_recorder_command.h"
#include "media/picture_files.h"
#include "media/wave_worker.h"
#include "platform/dialogs.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/editor_hooks.h"
#include "project/presets.h"
#include "project/sticker_names.h"
#include "render/export_audio_feed.h"
#include "render/export_settings_window.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "render/sound_export.h"
#include "shell/editor_state.h"
#include "shell/media_wiring.h"
#include "shell/page_seams.h"
#include "updater/updater_start.h"

// Entries someone installed before (a test, the self-test's probe) are kept: each is filled only
// while it is empty.
namespace {

template <typename F, typename G>
void fill(F& entry, G&& function) {
  if (!entry) entry = std::forward<G>(function);
}

void wireProject() {
  // The tables translate their labels once; building them before any window fixes the language.
  presetTables();
  setStickerPictureLookup(&stickerPictureIndexOf);
  ProjectHooks& hooks = projectHooks();
  fill(hooks.refreshPreview, [](EditorState& s, int64_t time) { refreshPreview(s, time); });
  fill(hooks.clearFilmstripCache, [](EditorState& s) {
    if (s.filmstrip) filmstrip::clearFilmstripCache(*s.filmstrip);
  });
  fill(hooks.clearWaveCache, [](EditorState& s) {
    if (s.wave) wave::clearWaveCache(*s.wave);
  });
  fill(hooks.setScrubDecoderAsset, [](EditorState& s, int32_t media) { setScrubDecoderAsset(s, media); });
}

void wirePlayback() {
  PlaybackServices& playback = playbackServices();
  fill(playback.audioClock, [](EditorState& s, audiomix::AudioClock& clock) {
    return s.audioOut != nullptr && s.audioOut->clock(clock);
  });
  fill(playback.invalidate, [](EditorState& s, const Rect* rect) {
    if (s.mainWindow) window::invalidate(s.mainWindow, rect);
  });
  // The playhead counts on the audio clock's own counter, so the drift between the two is real.
  fill(playback.counterNow, [] { return playbackCounterNow(); });
}

void wireExport() {
  bindExportMixer();
  bindExportWindowServices();
  ExportSettingsServices& window = exportSettingsServices();
  fill(window.pickFolder, [](WindowHandle owner, const std::u16string& title, std::u16string& folder) {
    const std::filesystem::path chosen =
        platform::showFolderDialog(owner, title, std::filesystem::path(wideToUtf8(folder)));
    if (chosen.empty()) return false;
    folder = utf8ToWide(chosen.string());
    return true;
  });
  fill(window.askYesNo, [](WindowHandle owner, const std::u16string& text, const std::u16string& caption) {
    return platform::askQuestion(owner, text, caption, platform::MessageIcon::Question, false) == platform::kAnswerYes;
  });
  fill(window.enableWindow, [](WindowHandle handle, bool enabled) { window::enableWindow(handle, enabled); });
}

void wireShellMenu() {
  ShellSeams& seams = shellSeams();
  fill(seams.refreshPreview, [](EditorState& s, int64_t time) { refreshPreview(s, time); });
  fill(seams.playbackTick, [](EditorState& s) { playbackTick(s); });
  fill(seams.runExport, [](EditorState& s) { runExport(s); });
  fill(seams.exportAudioOnly, [](EditorState& s) { exportAudioOnly(&s); });
  fill(seams.toggleMicRecording, [](EditorState& s) { toggleMicRecording(s); });
  fill(seams.micRecording, [](const EditorState& s) { return micRecording(s); });
}

void wireUpdater() {
  fill(shellSeams().startUpdater, [](const char* appId, const char* version, const char16_t* product, WindowHandle main) {
    startUpdater(UpdaterStartInfo{appId, version, product, main});
  });
}

}  // namespace

void installSubsystemWiring() {
  installShellMediaSeams();
  wireProject();
  wirePlayback();
  wireExport();
  wireShellMenu();
  wireUpdater();
}
