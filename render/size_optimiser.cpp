/*
 * Makes a smaller MP4 of one video, next to its source, by running it through the editor's own
 * export. optimizeVideoFile sets the open project aside in a TimelineHolder, loads the source as a
 * temporary timeline, exports it with fixed settings, and puts project and settings back before it
 * returns a result code. The result is kept only when it is smaller than the source. The command
 * functions add the file picker, the message and a window close that was waiting for the job.
 */
#include "render/size_optimiser.h"

#include <limits.h>
#include <sys/stat.h>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "render/export_runner.h"
#include "render/preview_composer.h"
#include "state/media_assets.h"

namespace {

std::u16string u16(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return utf8ToWide(std::string(s.begin(), s.end()));
}

std::filesystem::path fromU16(const std::u16string& s) {
  const std::string utf8 = wideToUtf8(s);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Uses lstat so that a symbolic link with a missing target still counts as a taken name.
bool pathExists(const std::filesystem::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Size in bytes, -1 when the file is missing.
int64_t sizeOfFile(const std::filesystem::path& p) {
  // Unlike pathExists, stat follows a symbolic link and gives the size of its target.
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

template <typename T>
void swapScalars(T& a, T& b) {
  const T keep = a;
  a = b;
  b = keep;
}

}  // namespace

// One instance for the whole process. Callers test each hook before using it, so an unset hook
// only skips its step.
SizeOptimiserServices& sizeOptimiserServices() {
  static SizeOptimiserServices services;
  return services;
}

// A plain two-way swap, so a second call with the same holder undoes the first. State that belongs
// to the open project has to be listed here, or the temporary timeline would overwrite it.
static void exchange(EditorState& e, TimelineHolder& h) {
  e.clips.swap(h.clips);
  e.tracks.swap(h.tracks);
  e.texts.swap(h.texts);
  e.media.swap(h.media);
  e.undoStack.swap(h.undoStack);
  e.redoStack.swap(h.redoStack);
  e.projectPath.swap(h.projectPath);
  e.lastImportPath.swap(h.lastImportPath);
  e.assetPreviewPath.swap(h.assetPreviewPath);
  swapScalars(e.dirty, h.dirty);
  swapScalars(e.textEditing, h.textEditing);
  swapScalars(e.currentMedia, h.currentMedia);
  swapScalars(e.selectedClip, h.selectedClip);
  swapScalars(e.selectedText, h.selectedText);
  swapScalars(e.objectKind, h.objectKind);
  swapScalars(e.objectUid, h.objectUid);
  swapScalars(e.assetPreview, h.assetPreview);
  swapScalars(e.assetPreviewTime, h.assetPreviewTime);
  swapScalars(e.playhead, h.playhead);
  swapScalars(e.selectedTrack, h.selectedTrack);
  swapScalars(e.selectedItem, h.selectedItem);
  swapScalars(e.timelineZoom, h.timelineZoom);
  swapScalars(e.timelineScroll, h.timelineScroll);
}

void swapOutTimeline(EditorState& editor, TimelineHolder& holder) {
  // The holder is emptied first because the editor receives whatever it contains.
  holder = TimelineHolder();
  exchange(editor, holder);
  editor.currentMedia = editor.selectedClip = editor.selectedText = editor.objectKind = -1;
  editor.assetPreview = editor.selectedTrack = editor.selectedItem = -1;
  editor.objectUid = 0;
  editor.assetPreviewTime = 0;
  editor.playhead = 0;
  editor.dirty = 0;
  editor.textEditing = 0;
  // Media indices now refer to a different list, so frames decoded for the old index 0 must not be
  // shown for the new one.
  resetPreviewDecoders(editor);
}

// Expects the holder filled by swapOutTimeline. Afterwards the holder contains the temporary
// timeline, which goes away with it.
void restoreTimeline(EditorState& editor, TimelineHolder& holder) {
  exchange(editor, holder);
  resetPreviewDecoders(editor);
  // The snapshot for undoing text edits is not part of the exchange, so it is taken again from the
  // restored texts.
  editor.textEditUndoTexts = editor.texts;
  editor.textEditUndoArmed = 1;
  if (sizeOptimiserServices().updateWindowTitle) sizeOptimiserServices().updateWindowTitle(editor);
}

// Returns the first free name in the source's folder, trying the plain name and then (2) to (999).
// The path is empty when none is free or the added text alone fills a name.
std::filesystem::path optimizedOutputName(const std::filesystem::path& source) {
  const std::filesystem::path folder = source.parent_path();
  std::u16string name = u16(source.filename());
  const size_t dot = name.rfind(u'.');
  // A dot in first place belongs to a hidden file's name, not to an extension, and stays.
  if (dot != std::u16string::npos && dot != 0) name.resize(dot);
  const std::string stem = wideToUtf8(name);
  for (int n = 1; n <= 999; ++n) {
    const std::u16string suffix = n == 1 ? std::u16string() : u" (" + utf8ToWide(std::to_string(n)) + u")";
    // A name on disk holds at most 255 bytes, and the user has no box here to shorten it in: the
    // source's name is cut, between two characters, so that it fits with what is added to it.
    const size_t added = wideToUtf8(trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", u"", suffix.c_str())).size();
    // Worked out anew in each round because the number lengthens the name: the Korean ending takes
    // 20 bytes and leaves 235 for the stem, while " (2)" leaves 231.
    if (added >= NAME_MAX) return {};
    const std::u16string fitted = utf8ToWide(utf8Prefix(stem, NAME_MAX - added));
    const std::u16string file = trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", fitted.c_str(), suffix.c_str());
    const std::filesystem::path candidate = folder / fromU16(file);
    if (!pathExists(candidate)) return candidate;
  }
  return {};
}

// Runs the whole job before returning. On the early returns only sizeAfter is set, to -1, and the
// project is untouched.
int optimizeVideoFile(EditorState* editor, const std::filesystem::path& source, std::filesystem::path* output,
                      int64_t* sizeBefore, int64_t* sizeAfter, std::u16string* error) {
  if (sizeAfter != nullptr) *sizeAfter = -1;
  if (editor == nullptr || source.empty()) return kOptimiseFailed;
  EditorState& e = *editor;
  // These jobs share the one EditorState, so this check has to come before anything in it changes.
  if (e.exporting || e.captionsRunning || e.homeJobRunning || e.optimizing) return kOptimiseBusy;
  const SizeOptimiserServices& services = sizeOptimiserServices();
  // Playback ticks recompose the preview from the editor's timeline, so they are stopped before it
  // is swapped out.
  if (services.stopPlayback) services.stopPlayback(e);
  const int64_t before = sizeOfFile(source);
  if (sizeBefore != nullptr) *sizeBefore = before;

  const int32_t saved[6] = {e.exportResolution, e.exportQuality, e.exportFps, e.exportAudio, e.exportKbps, e.exportCbr};
  e.exportResolution = 0;
  e.exportQuality = 1;
  e.exportFps = 0;
  e.exportAudio = 1;
  e.exportKbps = 0;
  e.exportCbr = 0;
  e.exportRateFactor = isTestMode() && std::getenv("KD_CUT_OPTCX0") != nullptr ? 0.0 : 1.4;
  // Makes a further call return kOptimiseBusy until this one has finished.
  e.optimizing = 1;

  TimelineHolder holder;
  swapOutTimeline(e, holder);
  if (services.addMediaFile) {
    services.addMediaFile(e, source, true);
  } else {
    // Without the editor page's import: the library entry through the project layer and a main
    // clip of the whole video with the model's defaults.
    const int32_t index = addMediaAsset(e, source);
    // When the file could not be read no clip is added, and the check for empty clips below
    // reports it as not a video.
    if (index >= 0 && static_cast<size_t>(index) < e.media.size() && e.media[static_cast<size_t>(index)].probe.ok) {
      Clip clip;
      clip.asset = index;
      clip.srcOut = e.media[static_cast<size_t>(index)].probe.duration;
      if (e.media[static_cast<size_t>(index)].isImage) clip.fixedDuration = 5 * kTicksPerSecond;
      e.clips.push_back(clip);
    }
  }
  // The temporary timeline must not count as unsaved work; the project's own flag is waiting in
  // the holder.
  e.dirty = 0;

  int result = kOptimiseFailed;
  std::filesystem::path out;
  int64_t after = -1;
  std::u16string why;
  // The media list was empty after the swap, so entry 0 is the source.
  if (e.clips.empty() || e.media.empty() || !e.media[0].probe.ok || e.media[0].isImage || e.media[0].audioOnly) {
    result = kOptimiseNotVideo;
  } else {
    out = optimizedOutputName(source);
    if (out.empty()) {
      why = tr(u"결과 파일 이름을 정하지 못했습니다.");
    } else {
      std::filesystem::path leftOver;
      // The export's code is returned as this function's result, so the kExport and kOptimise
      // values have to agree.
      result = runExportJob(e, out, false, FileIdentity(), &why, &leftOver);
      // A finished file the job could not move into place is not kept: the source is still there
      // to make it again, and nothing else would ever remove the hidden temporary file.
      if (!leftOver.empty()) {
        std::error_code ignored;
        std::filesystem::remove(leftOver, ignored);
        if (pathExists(leftOver)) why += trFormat(u"\n\n지우지 못한 임시 파일이 있습니다:\n%ls", u16(leftOver).c_str());
      }
      if (result == kExportDone) {
        after = sizeOfFile(out);
        // A result of equal size is dropped as well. When the source's size is unknown or zero
        // there is nothing to compare, and the new file stays.
        if (before > 0 && after >= before) {
          std::error_code ec;
          std::filesystem::remove(out, ec);
          // The disk decides, not the error code: the user is told about a leftover file only if
          // it is really still there.
          result = pathExists(out) ? kOptimiseNotRemoved : kOptimiseAlreadySmall;
        }
      }
    }
  }

  e.dirty = 0;
  // Every path after the swap must come through here. An early return above would destroy the
  // user's project together with the local holder.
  restoreTimeline(e, holder);
  e.optimizing = 0;
  e.exportRateFactor = 0;
  e.exportResolution = saved[0];
  e.exportQuality = saved[1];
  e.exportFps = saved[2];
  e.exportAudio = saved[3];
  e.exportKbps = saved[4];
  e.exportCbr = saved[5];
  if (output != nullptr) *output = out;
  if (sizeAfter != nullptr) *sizeAfter = after;
  if (error != nullptr) *error = why;
  // Comes last, so that the redraw finds the user's own project in place.
  if (services.invalidate) services.invalidate(e);
  return result;
}

std::u16string optimiseResultText(int result, const std::filesystem::path& output, int64_t before, int64_t after,
                                  const std::u16string& error) {
  switch (result) {
    case kOptimiseDone: {
      // Tenths of a megabyte of 1,000,000 bytes, rounded half up.
      const int64_t b = (std::max<int64_t>(before, 0) + 50'000) / 100'000;
      const int64_t a = (std::max<int64_t>(after, 0) + 50'000) / 100'000;
      // Whole percent, cut down: 12,345,678 to 4,960,000 bytes reads 12.3 MB, 5.0 MB and 59%. An
      // unknown or zero source size gives 0 instead of a division by zero.
      const int64_t saving = before > 0 ? (before - after) * 100 / before : 0;
      return trFormat(u"용량을 줄였습니다.\n\n원본  %d.%d MB\n결과  %d.%d MB  (%d%% 줄임)\n\n저장한 곳:\n%s",
                      static_cast<int>(b / 10), static_cast<int>(b % 10), static_cast<int>(a / 10),
                      static_cast<int>(a % 10), static_cast<int>(saving), u16(output).c_str());
    }
    case kOptimiseCancelled:
      return tr(u"취소했습니다. 원본은 그대로입니다.");
    case kOptimiseNotVideo:
      return tr(u"이 파일은 동영상으로 열 수 없습니다.\n(사진·소리 파일은 줄일 수 없습니다.)");
    case kOptimiseAlreadySmall:
      return tr(u"이 영상은 이미 충분히 작습니다.\n\n내보내기 화질로 다시 만들어도 더 작아지지 않아 새 파일을 만들지 "
                u"않았습니다. 원본은 그대로입니다.");
    case kOptimiseBusy:
      return tr(u"다른 작업(내보내기·자동 자막 등)이 끝난 뒤에 다시 해 주세요.");
    case kOptimiseNotRemoved:
      return trFormat(u"다시 만든 파일이 원본보다 커서 지우려 했지만 지우지 못했습니다.\n원본은 그대로입니다.\n\n남은 파일:\n%s",
                      u16(output).c_str());
    default:
      return trFormat(u"줄이지 못했습니다. 원본은 그대로입니다.\n\n%s",
                      error.empty() ? tr(u"(까닭을 알 수 없습니다)") : error.c_str());
  }
}

void optimizeVideoCommand(EditorState& editor, const std::filesystem::path& source) {
  std::filesystem::path output;
  int64_t before = -1, after = -1;
  std::u16string error;
  const int result = optimizeVideoFile(&editor, source, &output, &before, &after, &error);
  // With no close waiting the result is shown and the command ends. Otherwise the message is
  // skipped and the window is closed below.
  if (!editor.closeAfterExport) {
    const std::uint32_t style = result == kOptimiseDone || result == kOptimiseCancelled ||
                                        result == kOptimiseAlreadySmall || result == kOptimiseBusy
                                    ? kMbIconInformation
                                    : kMbIconWarning;
    // The result's path reads left to right inside the message.
    const std::u16string text = optimiseResultText(result, output, before, after, error);
    // Only these two messages contain the output path, so only they have a run to mark.
    const bool namesOutput = result == kOptimiseDone || result == kOptimiseNotRemoved;
    showMessage(editor.mainWindow, text, tr(u"동영상 용량 최적화"), style,
                namesOutput ? leftToRightRunOf(text, u16(output)) : LeftToRightRun{});
    return;
  }
  const SizeOptimiserServices& services = sizeOptimiserServices();
  // A failed save cancels the close, so the unsaved edits stay open in the window.
  if (editor.dirty && !editor.media.empty() && services.autosaveIfDirty && !services.autosaveIfDirty(editor)) {
    editor.closeAfterExport = 0;
    showMessage(editor.mainWindow,
                tr(u"편집하던 것을 저장하지 못해 창을 닫지 않았습니다.\n저장할 자리를 확인한 뒤 다시 닫아 주세요."),
                tr(u"동영상 용량 최적화"), kMbIconWarning);
    return;
  }
  editor.closeAfterExport = 0;
  if (services.destroyMainWindow) services.destroyMainWindow(editor);
}

void chooseVideoToOptimize(EditorState& editor) {
  const std::filesystem::path chosen = platform::chooseExistingFile(
      editor.mainWindow, tr(u"용량을 줄일 동영상 고르기"),
      {{tr(u"동영상"), u"*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm;*.wmv"}, {tr(u"모든 파일"), u"*.*"}});
  // An empty path means no file was chosen, and nothing happens.
  if (!chosen.empty()) optimizeVideoCommand(editor, chosen);
}
