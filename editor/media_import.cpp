#include "editor/media_import.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/busy_job_pump.h"
#include "editor/busy_notes.h"
#include "editor/playback.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "media/still_pictures.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/utilities.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"
#include "state/selection.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kStillPictureClipLength = 5 * kTicksPerSecond;   // what a picture lasts on the main track
// How often an import of many files repaints its progress: a repaint of the whole page per file
// would cost an import of hundreds of small files more than the files themselves.
constexpr std::chrono::milliseconds kImportProgressPeriod{50};

void runOpenDialog(EditorState& st, const char16_t* title, std::vector<platform::FileFilter> filters) {
  platform::FileDialogRequest request;
  request.owner = st.mainWindow;
  request.title = title;
  request.filters = std::move(filters);
  request.mustExist = true;
  request.multiple = true;
  addMediaFiles(st, platform::showOpenFileDialog(request), false);
}

// Appends a main clip of the whole medium (a still picture lasts 5 s) at the end of the main track,
// selects it and moves the playhead to its start; the first clip fits the zoom to the timeline.
// With `settle`, the preview's decoder goes to the medium and the preview shows the clip.
void appendMainClip(EditorState& st, int32_t index, bool settle) {
  const MediaRecord& m = st.media[static_cast<size_t>(index)];
  Clip clip;
  clip.uid = takeClipUid();
  clip.asset = index;
  clip.srcIn = 0;
  clip.speed = 1.0;
  clip.srcOut = m.isImage ? kStillPictureClipLength : m.probe.duration;
  // The picture trims, the freeze rule and the composer all count on a picture's fixed length.
  if (m.isImage) clip.fixedDuration = kStillPictureClipLength;
  st.clips.push_back(clip);
  const int32_t added = static_cast<int32_t>(st.clips.size()) - 1;
  selectMainClip(st, added);
  st.currentMedia = index;
  st.playhead = clipTimelineStart(st.clips, added);
  if (st.clips.size() == 1) {
    st.timelineZoom = timelineFitZoom(st);
    st.timelineScroll = 0;
  }
  if (!settle) return;
  setScrubDecoderAsset(st, index);
  refreshPreview(st, st.playhead);
}

bool overlaps(const OverlayTrack& track, int64_t start, int64_t length) {
  return std::any_of(track.items.begin(), track.items.end(), [&](const OverlayItem& item) {
    return start < item.start + overlayItemDuration(item) && item.start < start + length;
  });
}

void placeSound(EditorState& st, int32_t index) {
  const MediaRecord& m = st.media[static_cast<size_t>(index)];
  const int64_t length = m.probe.duration;
  if (length <= 0) {
    st.currentMedia = index;
    showToast(st, tr(u"이 소리는 길이를 읽지 못해 얹을 수 없습니다(파일이 깨졌을 수 있습니다)."));
    hookInvalidate(st);
    return;
  }
  int32_t target = -1;
  for (size_t k = 0; k < st.tracks.size() && target < 0; ++k) {
    const OverlayTrack& track = st.tracks[k];
    if (!track.locked && !track.muted && !overlaps(track, st.playhead, length)) target = static_cast<int32_t>(k);
  }
  // A project file keeps at most 17 overlay tracks; a sound that would need an 18th is refused.
  if (target < 0 && st.tracks.size() >= static_cast<size_t>(kMaxOverlayTracks)) {
    st.currentMedia = index;
    showToast(st, tr(u"트랙이 가득 차서 소리를 더 얹을 수 없습니다."));
    return;
  }
  stopPlayback(st);
  pushUndoSnapshot(st);
  if (target < 0) {
    OverlayTrack track;
    track.name = tr(u"소리");
    st.tracks.push_back(std::move(track));
    target = static_cast<int32_t>(st.tracks.size()) - 1;
  }
  OverlayItem item;
  item.kind = kItemSound;
  item.start = st.playhead;
  item.clip.uid = takeClipUid();
  item.clip.asset = index;
  item.clip.srcIn = 0;
  item.clip.srcOut = length;
  item.clip.speed = 1.0;
  OverlayTrack& track = st.tracks[static_cast<size_t>(target)];
  track.items.push_back(item);
  sortTrackItems(track);
  selectNothing(st);
  for (size_t i = 0; i < track.items.size(); ++i)
    if (track.items[i].kind == kItemSound && track.items[i].start == st.playhead) {
      selectOverlayItem(st, target, static_cast<int32_t>(i));
      break;
    }
  st.currentMedia = index;
  st.dirty = 1;
  hookInvalidate(st);
}

bool holdsTimelineContent(const EditorState& st) {
  if (!st.texts.empty()) return true;
  return std::any_of(st.tracks.begin(), st.tracks.end(), [](const OverlayTrack& t) { return !t.items.empty(); });
}

}  // namespace

void refuseUnimportableName(void* window) {
  showMessage(window, tr(u"파일 이름에 읽을 수 없는 글자가 있어 열지 않았습니다.\n파일 이름을 바꾼 뒤 다시 열어 주세요."),
              kProductName, kMbIconWarning);
}

void importMediaDialog(EditorState& st) {
  runOpenDialog(st, tr(u"동영상 가져오기(여러 개 가능)"),
                {{tr(u"동영상·사진"), u"*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm;*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.webp"},
                 {tr(u"사진"), u"*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.webp"},
                 {tr(u"모든 파일"), u"*.*"}});
}

void importAudioDialog(EditorState& st) {
  runOpenDialog(st, tr(u"소리 가져오기(여러 개 가능)"),
                {{tr(u"소리"), u"*.mp3;*.wav;*.m4a;*.aac;*.flac;*.ogg;*.wma"}, {tr(u"모든 파일"), u"*.*"}});
}

namespace {

// addMediaFile; without `settle` the preview and its decoder are left for the caller, which
// settles them once after many files (a photo shown in the preview is decoded whole).
void addOneMediaFile(EditorState& st, const fs::path& path, bool toTimeline, bool settle) {
  if (!nameImportable(path.native())) {
    refuseUnimportableName(st.mainWindow);
    return;
  }
  stopPlayback(st);
  const bool empty = st.clips.empty() && st.media.empty();
  // Stickers and texts can be added before any media; the first import keeps them and their history
  // and takes its own snapshot, so one undo removes just the import.
  const bool keepTimeline = empty && holdsTimelineContent(st);
  const bool hadClips = !st.clips.empty();
  if (empty) {
    st.assetPreview = -1;
    st.assetPreviewTime = 0;
    st.assetPreviewPath.clear();
    resetPreviewDecoders(st);
  }
  if (hadClips || keepTimeline) pushUndoSnapshot(st);

  const int32_t i = addMediaAsset(st, path);
  const MediaRecord& m = st.media[static_cast<size_t>(i)];
  if (!toTimeline) {
    st.currentMedia = i;
    if (m.probe.ok && settle) setScrubDecoderAsset(st, i);
  } else if (m.probe.ok && !m.audioOnly) {
    appendMainClip(st, i, settle);
  } else if (m.audioOnly) {
    st.currentMedia = i;
  } else if (!hadClips) {
    st.selectedClip = -1;
  }

  if (empty) {
    st.projectPath.clear();
    if (!keepTimeline) {
      st.undoStack.clear();
      st.redoStack.clear();
      st.tracks.clear();
    }
    // A new project: only the clip just placed, if any, stays selected.
    if (!toTimeline || st.selectedClip < 0) selectNothing(st);
  }
  st.trimmingClip = 0;
  st.scrubbingPlayhead = 0;
  st.dirty = 1;
  st.lastImportPath = path;
  hookUpdateWindowTitle(st);
  hookInvalidate(st);
}

// The preview after files added without settling: its decoder on the medium chosen last, and the
// picture at the playhead when clips were placed.
void settleAfterImport(EditorState& st, bool placed) {
  const int32_t current = st.currentMedia;
  if (current >= 0 && static_cast<size_t>(current) < st.media.size() && st.media[static_cast<size_t>(current)].probe.ok)
    setScrubDecoderAsset(st, current);
  if (placed) refreshPreview(st, st.playhead);
}

}  // namespace

void addMediaFile(EditorState& st, const fs::path& path, bool toTimeline) { addOneMediaFile(st, path, toTimeline, true); }

void addMediaFiles(EditorState& st, const std::vector<fs::path>& files, bool toTimeline) {
  if (files.size() < 2) {
    for (const fs::path& file : files) addMediaFile(st, file, toTimeline);
    return;
  }
  // The photos among the files are read on every core meanwhile; the window paints the progress
  // between files and takes no other input, but ESC or the cancel button stops before the next.
  const PicturesReadAhead readAhead(st, files);
  BusyJobPump pump(&st);
  st.importing = 1;
  const size_t clipsBefore = st.clips.size();
  const int total = static_cast<int>(std::min<size_t>(files.size(), INT32_MAX));
  auto lastShown = std::chrono::steady_clock::now();
  // The preview shows the last file placed at the end: a photo is decoded for it meanwhile, at the
  // size the preview composes.
  const fs::path* shownLast = toTimeline && isImageFile(files.back()) ? &files.back() : nullptr;
  PictureSize shownSize;
  BusyPumpPass pass;
  for (int i = 0; i < total; ++i) {
    const auto now = std::chrono::steady_clock::now();
    if (i == 0 || now - lastShown >= kImportProgressPeriod) {
      showBusyProgress(st, tr(u"가져오는 중"), trFormat(u"파일 %d / %d", i + 1, total),
                       static_cast<int>(int64_t{i} * 100 / total));
      lastShown = now;
    }
    pass = pump.passQueued();
    if (pass.cancel) break;
    addOneMediaFile(st, files[static_cast<size_t>(i)], toTimeline, false);
    // Only now: the first file may start a new project, which forgets the pictures of the last.
    if (i == 0 && shownLast) {
      shownSize = previewComposeSize(st);
      stillPictures().decodeAhead(*shownLast, shownSize.width, shownSize.height);
    }
  }
  while (shownLast && !pass.cancel && !stillPictures().holds(*shownLast, shownSize.width, shownSize.height))
    pass = pump.pass(static_cast<unsigned>(kImportProgressPeriod.count()), -1, false);
  st.importing = 0;
  endBusyOverlay(&st);
  st.busyCancelClicked = 0;
  settleAfterImport(st, st.clips.size() > clipsBefore);
  if (pass.quit) window::postQuit(pass.quitCode);
}

void addMediaToTimeline(EditorState& st, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= st.media.size()) return;
  const MediaRecord& m = st.media[static_cast<size_t>(index)];
  if (m.audioOnly) {
    placeSound(st, index);
    return;
  }
  if (!m.probe.ok) {
    st.currentMedia = index;
    return;
  }
  stopPlayback(st);
  pushUndoSnapshot(st);
  appendMainClip(st, index, true);
  st.dirty = 1;
  hookInvalidate(st);
}
