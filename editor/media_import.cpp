#include "editor/media_import.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "editor/playback.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/utilities.h"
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

void runOpenDialog(EditorState& st, const char16_t* title, std::vector<platform::FileFilter> filters) {
  platform::FileDialogRequest request;
  request.owner = st.mainWindow;
  request.title = title;
  request.filters = std::move(filters);
  request.mustExist = true;
  request.multiple = true;
  for (const fs::path& file : platform::showOpenFileDialog(request)) addMediaFile(st, file, false);
}

// Appends a main clip of the whole medium (a still picture lasts 5 s) at the end of the main track,
// selects it and moves the playhead to its start; the first clip fits the zoom to the timeline.
void appendMainClip(EditorState& st, int32_t index) {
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

void addMediaFile(EditorState& st, const fs::path& path, bool toTimeline) {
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
    if (m.probe.ok) setScrubDecoderAsset(st, i);
  } else if (m.probe.ok && !m.audioOnly) {
    appendMainClip(st, i);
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
  appendMainClip(st, index);
  st.dirty = 1;
  hookInvalidate(st);
}
