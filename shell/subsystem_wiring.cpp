/*
 * Fills the function tables through which the project, page, playback, export and shell code reach
 * one another without including each other. Each wire function fetches a table by reference from
 * its accessor and hands fill a plain function or a small lambda for the entries of one area. The
 * lambdas capture nothing, so they hold no state of their own and work on the EditorState passed
 * with a call. Several areas share a table, the shell's above all, but each writes entries of its
 * own. An entry that needs another entry looks it up when it is called, not while the tables are
 * being filled.
 */
#include "shell/subsystem_wiring.h"

#include <filesystem>
#include <string>

#include "captions/auto_caption_command.h"
#include "captions/caption_language.h"
#include "captions/srt_import.h"
#include "editor/busy_notes.h"
#include "editor/clip_commands.h"
#include "editor/clip_trim.h"
#include "editor/inspector.h"
#include "editor/library_panel.h"
#include "editor/load_progress.h"
#include "editor/media_import.h"
#include "editor/mic_recorder_command.h"
#include "editor/object_services.h"
#include "editor/overlay_items.h"
#include "editor/page_frame.h"
#include "editor/page_input.h"
#include "editor/page_services.h"
#include "editor/panel_input.h"
#include "editor/playback.h"
#include "editor/preview_pane.h"
#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "editor/tool_row.h"
#include "editor/waveform_switch.h"
#include "home/home_wiring.h"
#include "media/audiomix_audio_out.h"
#include "media/filmstrip_worker.h"
#include "media/picture_files.h"
#include "media/wave_worker.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/presets.h"
#include "project/sticker_names.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_runner.h"
#include "render/export_settings_window.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "render/size_optimiser.h"
#include "render/sound_export.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/media_wiring.h"
#include "state/autosave.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/fill_entry.h"
#include "state/object_selection.h"
#include "state/page_seams.h"
#include "state/project_load.h"
#include "state/project_save.h"
#include "updater/updater_start.h"

namespace {

// A state without a window has nothing to repaint, so the request is dropped. This function goes
// into both the project hooks and the size optimiser's table.
void invalidateMainWindow(EditorState& s) {
  if (s.mainWindow) window::invalidate(s.mainWindow);
}

// Gives the project layer its way up to the window title, the preview and the media workers'
// caches. The stopPlayback entry of the same hooks is filled by wirePlayback.
void wireProject() {
  // The tables translate their labels once; building them before any window fixes the language.
  presetTables();
  setStickerPictureLookup(&stickerPictureIndexOf);
  ProjectHooks& hooks = projectHooks();
  fill(hooks.invalidateMainWindow, &invalidateMainWindow);
  fill(hooks.updateWindowTitle, [](EditorState& s) { updateWindowTitle(s); });
  fill(hooks.refreshPreview, [](EditorState& s, int64_t time) { refreshPreview(s, time); });
  // The state may hold no filmstrip worker; then there is no cache to clear and the call does
  // nothing. The wave entry below follows the same rule.
  fill(hooks.clearFilmstripCache, [](EditorState& s) {
    if (s.filmstrip) filmstrip::clearFilmstripCache(*s.filmstrip);
  });
  fill(hooks.clearWaveCache, [](EditorState& s) {
    if (s.wave) wave::clearWaveCache(*s.wave);
  });
  fill(hooks.setScrubDecoderAsset, [](EditorState& s, int32_t media) { setScrubDecoderAsset(s, media); });
  fill(hooks.loadProgress, [](EditorState& s) { return windowLoadProgress(s); });
}

// The editor page: its painter and pointer input, media import (also for the size optimiser's
// result), the waveform switch, the shell's menu and help behind its top bar, and the clip-edge
// trims of its drags.
void wireEditorPage() {
  // This is the same shared table that the project file, export, menu, caption and updater
  // functions add to; only the page's own entries are set here.
  ShellSeams& seams = shellSeams();
  fill(seams.paintEditor, [](EditorState& s, QPainter& dc, const Rect& client) { paintEditor(s, dc, client); });
  // The return value and the result pointer are separate answers: both pass through unchanged, so
  // the caller sees exactly what the page reported for the message.
  fill(seams.editorPageInput, [](EditorState& s, WindowHandle w, std::uint32_t message, WParam wParam,
                                 LParam lParam, LResult* result) {
    return editorPageInput(s, w, message, wParam, lParam, result);
  });
  // One lambda serves two tables, so a file from the size optimiser enters the project by the same
  // import as one added through the shell. The place flag is passed on untouched by both.
  auto add = [](EditorState& s, const std::filesystem::path& path, bool place) { addMediaFile(s, path, place); };
  fill(seams.addMediaFile, add);
  fill(seams.addMediaFiles, [](EditorState& s, const std::vector<std::filesystem::path>& files, bool place) {
    addMediaFiles(s, files, place);
  });
  // The other entries of the optimiser's table are filled in wireSizeOptimiser; a change to that
  // table has to look at both places.
  fill(sizeOptimiserServices().addMediaFile, add);
  fill(seams.toggleWaveform, [](EditorState& s) { toggleWaveform(s); });
  // The page table is filled in two steps: commands and clip edits here, painters and panel input
  // in wireEditorPanels.
  EditorPageServices& page = editorPageServices();
  fill(page.showMainMenu, [](EditorState& s) { showMainMenu(s); });
  fill(page.showShortcutHelp, [](EditorState& s) { showShortcutHelp(s); });
  fill(page.dragTrimClipStart, [](EditorState& s, int32_t clip, int32_t x) { dragTrimClipStart(s, clip, x); });
  fill(page.dragTrimClipEnd, [](EditorState& s, int32_t clip, int32_t x) { dragTrimClipEnd(s, clip, x); });
  fill(page.setClipSpeed, [](EditorState& s, int32_t target, double speed) { setClipSpeed(s, target, speed); });
  fill(page.setClipVolume, [](EditorState& s, int32_t target, double volume) { setClipVolume(s, target, volume); });
}

// The editor page's regions and their input: the library panel of the other tabs, the preview pane,
// the inspector, the clip tool row and the tip bar; the captions tab reaches the caption command.
void wireEditorPanels() {
  EditorPageServices& page = editorPageServices();
  // These functions already have the signature of their entry, so their addresses are stored
  // directly. A lambda is needed only where arguments or results must be adapted, as for the
  // caption entries below.
  fill(page.paintLibraryPanel, &paintLibraryPanel);
  fill(page.paintPreviewPane, &paintPreviewPane);
  fill(page.paintInspector, &paintInspector);
  fill(page.paintClipToolRow, &paintClipToolRow);
  fill(page.paintStatusBar, &paintStatusBar);
  fill(page.panelInput, &editorPanelInput);
  fill(page.panelCursor, &editorPanelCursor);
  // The caption command is looked up at call time because wireCaptions runs after this function; a
  // copy taken now would be of an entry not yet filled. If the entry is empty, the click does
  // nothing. The 0 means not silent: wireCaptions turns it into false.
  fill(page.autoCaptionCommand, [](EditorState& s) {
    if (const auto& make = shellSeams().autoCaptionCommand) make(s, 0);
  });
  // The table passes the state by reference while captionLanguage takes a pointer; the lambda
  // bridges the two.
  fill(page.captionLanguage, [](EditorState& s) { return captionLanguage(&s); });
  fill(page.captionLanguageName, [](std::u16string_view code) { return captionLanguageName(code); });
  fill(page.showCaptionLanguageMenu, [](EditorState& s) { showCaptionLanguageMenu(s); });
}

// The object and timeline commands the preview, the inspector, the tool row and the library panel
// reach: the object selection, texts and stickers at the playhead, the quick commands' availability, deleting.
void wireObjectServices() {
  // Entries that answer a question return the function's result, while those that edit the project
  // return nothing, so a caller learns of an edit's effect only through the state.
  ObjectServices& o = objectServices();
  fill(o.currentTextRecord, [](EditorState& s) { return currentTextRecord(s); });
  fill(o.selectedSticker, [](EditorState& s) { return selectedSticker(s); });
  fill(o.selectedOverlayObject, [](EditorState& s) { return selectedOverlayObject(s); });
  fill(o.findTextById, [](EditorState& s, int64_t uid) { return findTextById(s, uid); });
  fill(o.hasObjectSelection, [](const EditorState& s) { return hasObjectSelection(s); });
  fill(o.setObjectSizeRotation, [](EditorState& s, int32_t size, int32_t rotation) {
    setObjectSizeRotation(s, size, rotation);
  });
  fill(o.isTrackOfItemLocked, [](const EditorState& s, int32_t kind, int64_t uid) {
    return isTrackOfItemLocked(s, kind, uid);
  });
  fill(o.beginTextEditUndo, [](EditorState& s) { beginTextEditUndo(s); });
  fill(o.effectiveOutlineWidth, [](const TextItem& t) { return effectiveOutlineWidth(t); });
  fill(o.addStickerAtPlayhead, [](EditorState& s, int32_t shape) { addStickerAtPlayhead(s, shape); });
  fill(o.addTextAtPlayhead, [](EditorState& s) { addTextAtPlayhead(s); });
  fill(o.applyTextPreset, [](EditorState& s, int32_t preset) { applyTextPreset(s, preset); });
  fill(o.canRunTimelineCommand, [](EditorState& s, int32_t id) { return canRunTimelineCommand(s, id); });
  fill(o.deleteTextItem, [](EditorState& s) { deleteTextItem(s); });
  fill(o.deleteSelectedItem, [](EditorState& s) { deleteSelectedItem(s); });
}

// Autosave (timer 3), the project offered for resuming at start-up (with the one-time move of the
// old single autosave file), and the main menu's Open, Save and Save as.
void wireProjectFiles() {
  ShellSeams& seams = shellSeams();
  // The result is dropped here. A failed autosave leaves the dirty mark set, so a later call tries
  // again; the optimiser's entry of the same name does pass the result on.
  fill(seams.autosaveIfDirty, [](EditorState& s) { autosaveIfDirty(s); });
  // Nothing is returned because the answer is left in the state, in resumeOffered and resumePath.
  fill(seams.autoSaveResumeTarget, [](EditorState& s) { autoSaveResumeTarget(s); });
  fill(seams.openProjectCommand, [](EditorState& s) { openProjectCommand(s); });
  // Opening and saving a given file hand their result back to the caller, unlike the menu commands
  // around them.
  fill(seams.openProjectFile, [](EditorState& s, const std::filesystem::path& file) { return openProjectFile(s, file); });
  fill(seams.saveProjectFile, [](EditorState& s, const std::filesystem::path& target) {
    return saveProjectFile(s, target);
  });
  fill(seams.saveProjectAs, [](EditorState& s) { saveProjectAs(s); });
}

void wirePlayback() {
  // The same function is also put in the playback, export settings and optimiser tables, so each
  // of them stops playback in the same way through its own table.
  fill(projectHooks().stopPlayback, [](EditorState& s) { stopPlayback(s); });
  PreviewServices& preview = previewServices();
  fill(preview.armRefineTimer, [](EditorState& s) { armRefineTimer(s); });
  fill(preview.maskEditClip, [](const EditorState& s) { return maskEditClip(s); });
  PlaybackServices& playback = playbackServices();
  fill(playback.startAudioAt, [](EditorState& s, int64_t time) { startAudioAt(s, time); });
  fill(playback.stopPlayback, [](EditorState& s) { stopPlayback(s); });
  // False means there is no usable clock reading. The null test comes first, so without an audio
  // output the clock argument stays untouched and nothing is dereferenced.
  fill(playback.audioClock, [](EditorState& s, audiomix::AudioClock& clock) {
    return s.audioOut != nullptr && s.audioOut->clock(clock);
  });
  // The rectangle is passed on as given, so playback can repaint just a part of the window;
  // invalidateMainWindow above names no part.
  fill(playback.invalidate, [](EditorState& s, const Rect* rect) {
    if (s.mainWindow) window::invalidate(s.mainWindow, rect);
  });
  // The playhead counts on the audio clock's own counter, so the drift between the two is real.
  fill(playback.counterNow, [] { return playbackCounterNow(); });
}

// Connects the exporter to the mixer, the busy overlay and the dialogs of its settings window. The
// shell's cancel entry is set here too, since it acts on the running export and not on the state.
void wireExport() {
  bindExportMixer();
  bindExportWindowServices();
  ExportRunnerServices& runner = exportRunnerServices();
  // Another bridge from the table's reference to a function that takes a pointer.
  fill(runner.endBusyOverlay, [](EditorState& s) { endBusyOverlay(&s); });
  fill(runner.expireBusyNote, [](EditorState& s, std::uint32_t now) { expireBusyNote(s, now); });
  // The local name does not hide the window namespace: before a double colon only namespaces and
  // types are looked up, so window::enableWindow below still means the platform function.
  ExportSettingsServices& window = exportSettingsServices();
  // The folder argument works both ways: it goes in as the place where the dialog starts and comes
  // out as the choice. It is written only on success, so after a cancelled dialog the caller still
  // has the old folder.
  fill(window.pickFolder, [](WindowHandle owner, const std::u16string& title, std::u16string& folder) {
    const std::filesystem::path chosen =
        platform::showFolderDialog(owner, title, std::filesystem::path(wideToUtf8(folder)));
    // An empty path stands for no choice.
    if (chosen.empty()) return false;
    folder = utf8ToWide(chosen.string());
    return true;
  });
  // Its one question is whether to overwrite a file: Enter keeps the file.
  fill(window.askYesNo, [](WindowHandle owner, const std::u16string& text, const std::u16string& caption) {
    // Only kIdYes gives true; any other answer counts as no.
    return askYesNoWithTestAnswer(owner, text, caption, kMbYesNo | kMbIconWarning | kMbDefButton2) == kIdYes;
  });
  fill(window.enableWindow, [](WindowHandle handle, bool enabled) { window::enableWindow(handle, enabled); });
  fill(window.stopPlayback, [](EditorState& s) { stopPlayback(s); });
  // Closing the main window during an export stops it as the overlay's cancel button does.
  fill(shellSeams().cancelActiveExport, [](EditorState&) { cancelActiveExport(); });
}

// Connects the optimiser in both directions: the shell gets its start command, and the optimiser
// gets what it needs from the editor. Its import entry comes from wireEditorPage.
void wireSizeOptimiser() {
  fill(shellSeams().optimizeVideoCommand, [](EditorState& s, const std::filesystem::path& source) {
    optimizeVideoCommand(s, source);
  });
  SizeOptimiserServices& optimiser = sizeOptimiserServices();
  fill(optimiser.stopPlayback, [](EditorState& s) { stopPlayback(s); });
  fill(optimiser.updateWindowTitle, [](EditorState& s) { updateWindowTitle(s); });
  fill(optimiser.invalidate, &invalidateMainWindow);
  // The result is returned here, so the optimiser can tell whether the project was really written.
  fill(optimiser.autosaveIfDirty, [](EditorState& s) { return autosaveIfDirty(s); });
  // A stored handle may outlive its window, so the platform is asked as well before the window is
  // destroyed; a second call then does nothing.
  fill(optimiser.destroyMainWindow, [](EditorState& s) {
    if (s.mainWindow && window::isWindow(s.mainWindow)) window::destroyWindow(s.mainWindow);
  });
}

void wireShellMenu() {
  ShellSeams& seams = shellSeams();
  fill(seams.refreshPreview, [](EditorState& s, int64_t time) { refreshPreview(s, time); });
  fill(seams.playbackTick, [](EditorState& s) { playbackTick(s); });
  fill(seams.armRefineTimer, [](EditorState& s) { armRefineTimer(s); });
  fill(seams.runExport, [](EditorState& s) { runExport(s); });
  fill(seams.exportAudioOnly, [](EditorState& s) { exportAudioOnly(&s); });
  fill(seams.toggleMicRecording, [](EditorState& s) { toggleMicRecording(s); });
  fill(seams.micRecording, [](const EditorState& s) { return micRecording(s); });
  // A function name without an ampersand turns into its address, so this is the same form of entry
  // as the painters in wireEditorPanels.
  fill(seams.pageInput, dispatchPageInput);
}

void wireCaptions() {
  ShellSeams& seams = shellSeams();
  // The entry carries silent as an int and the command wants a bool: any value but 0 is silent.
  // The captions tab reaches this entry through the lambda in wireEditorPanels.
  fill(seams.autoCaptionCommand, [](EditorState& s, int silent) { autoCaptionCommand(&s, silent != 0); });
  fill(seams.subtitleImportDialog, [](EditorState& s) { subtitleImportDialog(s); });
  fill(seams.showCaptionLanguageMenu, [](EditorState& s) { showCaptionLanguageMenu(s); });
}


void wireUpdater() {
  // The braces fill UpdaterStartInfo by position, so the four values must stay in the order in
  // which the struct takes them.
  fill(shellSeams().startUpdater, [](const char* appId, const char* version, const char16_t* product, WindowHandle main) {
    startUpdater(UpdaterStartInfo{appId, version, product, main});
  });
}

}  // namespace

// The media seams come first and wireProject next, which builds the preset tables while no window
// exists. The remaining functions write separate entries and do not call through them, so no entry
// has to be ready before another is filled.
void installSubsystemWiring() {
  installShellMediaSeams();
  wireProject();
  wireProjectFiles();
  wirePlayback();
  wireExport();
  wireSizeOptimiser();
  wireShellMenu();
  wireEditorPage();
  wireEditorPanels();
  wireObjectServices();
  wireCaptions();
  installHomeWiring();
  wireUpdater();
}
