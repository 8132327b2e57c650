#include "state/project_load.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "i18n/i18n.h"
#include "media/still_pictures.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_boxes.h"
#include "platform/utf.h"
#include "project/lengths.h"
#include "project/path_identity.h"
#include "project/project_paths.h"
#include "project/projects_folder.h"
#include "state/autosave.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"
#include "state/selection.h"

namespace fs = std::filesystem;

namespace {

bool oldColourFlag() {
  static const bool present = std::getenv("KD_CUT_OLDCOLOR") != nullptr;
  return present;
}

// A medium with sound and no picture (a WAV, an MP3) probes as not ok yet is present.
bool mediaPresent(const MediaRecord& m) { return m.probe.ok || m.probe.hasAudio; }

bool mediaUsable(const EditorState& st, int32_t asset) {
  return asset >= 0 && static_cast<size_t>(asset) < st.media.size() && st.media[static_cast<size_t>(asset)].probe.ok;
}

// Holds the clip's source range inside its media; false when nothing is left.
bool fitToMedia(const EditorState& st, Clip& c) {
  if (!mediaUsable(st, c.asset)) return false;
  c.srcIn = std::max<int64_t>(0, c.srcIn);
  c.srcOut = std::min(c.srcOut, st.media[static_cast<size_t>(c.asset)].probe.duration);
  return c.srcIn < c.srcOut;
}

// A sound item's source range inside its medium when the medium is there and its length known;
// false when nothing is left. An item whose medium is missing keeps its range, to be found again,
// from 0 on: no medium has sound before its start.
bool fitSoundToMedia(const EditorState& st, Clip& c) {
  c.srcIn = std::max<int64_t>(0, c.srcIn);
  if (c.asset < 0 || static_cast<size_t>(c.asset) >= st.media.size()) return true;
  const MediaRecord& m = st.media[static_cast<size_t>(c.asset)];
  if (!mediaPresent(m) || m.probe.duration <= 0) return true;
  c.srcOut = std::min(c.srcOut, m.probe.duration);
  return c.srcIn < c.srcOut;
}

}  // namespace

std::u16string sanitizeAssetPath(std::u16string_view projectFile, std::u16string_view assetPath) {
  if (assetPath.empty()) return {};
  if (assetPath.find(u"://") != std::u16string_view::npos) return {};
  if (assetPath.find(u":\\\\") != std::u16string_view::npos) return {};
  if (assetPath.starts_with(u"\\\\.\\") || assetPath.starts_with(u"//./")) return {};
  // Such a name could never have been imported, and opening it would hand the control characters
  // to the media layer.
  for (char16_t c : assetPath)
    if (c < 0x20) return {};
  const std::u16string key = pathKey(assetPath);
  if (!key.empty() && key != pathKey(projectFile)) return {};
  return std::u16string(assetPath);
}

namespace {

// Uids from this on are given a new number: the counter must stay above every uid in use and still
// have room for every sticker a session adds. A kept uid lies below it, so a load leaves the counter
// at or below it and the uids given after the load are the counter's own.
constexpr int64_t kStickerUidCeiling = int64_t{1} << 62;

// Delete, the preview's pick and the inspector find a sticker by its uid, so every sticker loaded
// needs one of its own. The first sticker read with a uid keeps it; one that repeats it, or holds a
// number the program never gives (0, or one leaving the counter no room), gets a new number from
// the counter, raised first above every uid kept. The next save writes the new numbers.
void giveEveryStickerItsOwnUid(std::vector<OverlayTrack>& tracks) {
  std::unordered_set<int64_t> kept;
  std::vector<StickerSpec*> renumbered;
  int64_t highest = 0;
  for (OverlayTrack& track : tracks)
    for (OverlayItem& item : track.items) {
      if (item.kind != kItemSticker) continue;
      const int64_t uid = item.sticker.uid;
      if (uid > 0 && uid < kStickerUidCeiling && kept.insert(uid).second) highest = std::max(highest, uid);
      else renumbered.push_back(&item.sticker);
    }
  nextStickerUid = std::max(nextStickerUid, highest + 1);
  for (StickerSpec* sticker : renumbered) sticker->uid = takeStickerUid();
}

}  // namespace

bool loadProjectIntoEditor(EditorState& st, const fs::path& file, ProjectFormat* format, bool* cancelled) {
  if (format) *format = ProjectFormat::NotAProject;
  if (cancelled) *cancelled = false;
  std::string bytes;
  if (!platform::readWholeFile(file, bytes, nullptr, kMaxProjectFileBytes)) return false;
  const std::u16string text = utf8ToWide(bytes);
  LoadedProject loaded;
  const ProjectFormat fmt = parseProjectText(text, oldColourFlag(), loaded);
  if (format) *format = fmt;
  if (fmt != ProjectFormat::Known) return false;
  if (loaded.assetPaths.empty()) return false;
  giveEveryStickerItsOwnUid(loaded.tracks);

  hookStopPlayback(st);

  // Each asset line names the media index of its position in the file, whatever happens to its
  // path: map every line to the record it became, so clips of one asset never move to another.
  const std::u16string projectFileWide = utf8ToWide(file.native());
  std::vector<fs::path> assetPaths;
  assetPaths.reserve(loaded.assetPaths.size());
  for (const std::u16string& raw : loaded.assetPaths)
    assetPaths.emplace_back(wideToUtf8(sanitizeAssetPath(projectFileWide, raw)));
  // The media are read into a list of their own while the project on show stays as it is: a load
  // of many files shows its progress and can be cancelled, which leaves that project (or the home
  // page) untouched.
  std::vector<MediaRecord> media;
  std::vector<int32_t> lineToMedia;
  lineToMedia.reserve(assetPaths.size());
  {
    const PicturesReadAhead readAhead(st, assetPaths);
    const int total = static_cast<int>(std::min<size_t>(assetPaths.size(), INT32_MAX));
    std::unique_ptr<LoadProgress> progress;
    if (total > 1 && projectHooks().loadProgress) progress = projectHooks().loadProgress(st);
    for (int i = 0; i < total; ++i) {
      if (progress && !progress->step(i, total)) {
        if (cancelled) *cancelled = true;
        return false;
      }
      lineToMedia.push_back(addMediaAssetTo(st, media, assetPaths[static_cast<size_t>(i)]));
    }
  }

  st.assetPreview = -1;
  st.assetPreviewTime = 0;
  st.assetPreviewPath.clear();
  st.media = std::move(media);
  st.scrubReaderMedia = -1;
  st.previewReaderMedia = -1;
  std::fill(st.sourceSlotMedia.begin(), st.sourceSlotMedia.end(), -1);
  if (projectHooks().clearFilmstripCache) projectHooks().clearFilmstripCache(st);
  if (projectHooks().clearWaveCache) projectHooks().clearWaveCache(st);
  st.freezeGeneration += 1;
  st.freezeSlots.clear();
  // Pictures decoded for an earlier project may have changed on disk since.
  stillPictures().clear();
  auto remap = [&](Clip& c) {
    c.asset = (c.asset >= 0 && static_cast<size_t>(c.asset) < lineToMedia.size())
                  ? lineToMedia[static_cast<size_t>(c.asset)]
                  : -1;
  };

  int32_t firstUsable = -1;
  int32_t failed = 0;
  for (size_t i = 0; i < st.media.size(); ++i) {
    if (st.media[i].probe.ok && firstUsable < 0) firstUsable = static_cast<int32_t>(i);
    if (!mediaPresent(st.media[i])) ++failed;
  }

  st.clips.clear();
  for (Clip& c : loaded.clips) {
    remap(c);
    c.uid = takeClipUid();
    if (fitToMedia(st, c)) st.clips.push_back(std::move(c));
  }

  for (TextItem& t : loaded.texts) t.uid = takeTextUid();
  for (OverlayTrack& track : loaded.tracks)
    for (OverlayItem& item : track.items)
      if (item.kind == kItemText) item.text.uid = takeTextUid();
  st.texts = std::move(loaded.texts);
  st.selectedText = -1;
  st.textEditing = 0;

  st.tracks.clear();
  st.selectedTrack = -1;
  st.selectedItem = -1;
  for (OverlayTrack& parsed : loaded.tracks) {
    OverlayTrack track;
    track.name = parsed.name.empty() ? std::u16string(kDefaultTrackName) : parsed.name;
    track.locked = parsed.locked;
    track.visible = parsed.visible;
    track.muted = parsed.muted;
    for (OverlayItem& item : parsed.items) {
      if (item.kind == kItemVideo || item.kind == kItemSound) {
        remap(item.clip);
        item.clip.uid = takeClipUid();
      }
      if (item.kind == kItemVideo && !fitToMedia(st, item.clip)) continue;
      if (item.kind == kItemSound && !fitSoundToMedia(st, item.clip)) continue;
      track.items.push_back(std::move(item));
    }
    sortTrackItems(track);
    resolveOverlayOverlaps(track, 0);
    for (OverlayItem& item : track.items) holdItemEnd(item);
    st.tracks.push_back(std::move(track));
  }

  if (st.clips.empty()) {
    selectNothing(st);
    st.currentMedia = firstUsable >= 0 ? firstUsable : 0;
  } else {
    selectMainClip(st, 0);
    st.currentMedia = st.clips[0].asset;
    if (projectHooks().setScrubDecoderAsset) projectHooks().setScrubDecoderAsset(st, st.currentMedia);
  }
  st.playhead = 0;
  st.previewFrame = FrameBuffer();
  if (!st.clips.empty()) hookRefreshPreview(st, 0);
  st.page = 2;

  // An incomplete project, or one lying in the trash, loads untitled: the next autosave writes a
  // new file and the loaded one stays as it was.
  const fs::path projects = projectsFolder();
  const bool inTrash = !projects.empty() && pathIsInside(file, projects / ".trash");
  st.projectPath = (failed > 0 || inTrash) ? fs::path() : file;

  st.dirty = 0;
  st.lastSaveTick = 0;
  hookUpdateWindowTitle(st);
  st.undoStack.clear();
  st.redoStack.clear();
  st.missingMediaCount = failed;
  hookInvalidate(st);
  return true;
}

void clearProject(EditorState* st) {
  if (!st) return;
  hookStopPlayback(*st);
  st->clips.clear();
  st->media.clear();
  st->texts.clear();
  st->tracks.clear();
  st->undoStack.clear();
  st->redoStack.clear();
  st->projectPath.clear();
  selectNothing(*st);
  st->playhead = 0;
  st->dirty = 0;
  st->homeProjectsValid = 0;
  st->textEditUndoTexts = st->texts;
  st->textEditUndoArmed = 1;
  // An empty project composes no frame, so the one shown would stay the project left's.
  st->previewFrame = FrameBuffer();
  hookRefreshPreview(*st, 0);
}

namespace {

// The open project is saved before another replaces it; false (with a warning) when it could not be.
bool savedBeforeReplacing(EditorState& st) {
  if (!st.dirty || st.media.empty() || autosaveIfDirty(st)) return true;
  showMessage(st.mainWindow, tr(u"지금 것을 저장하지 못해 다른 프로젝트를 열지 않았습니다.\n저장할 자리를 확인해 주세요."),
              tr(u"프로젝트 열기"), kMbIconWarning);
  return false;
}

bool loadOrSayWhyNot(EditorState& st, const fs::path& file) {
  ProjectFormat format = ProjectFormat::Known;
  bool cancelled = false;
  if (loadProjectIntoEditor(st, file, &format, &cancelled)) return true;
  if (cancelled) return false;
  const char16_t* message = format == ProjectFormat::NewerVersion
                                ? tr(u"이 프로젝트는 더 새로운 버전의 Kordane Cut 에서 만들어져 열 수 없습니다.\n"
                                     u"파일은 그대로 두었습니다.")
                                : tr(u"프로젝트를 열 수 없습니다.");
  showMessage(st.mainWindow, message, u"Kordane Cut", kMbIconError);
  return false;
}

}  // namespace

void openProjectCommand(EditorState& st) {
  hookStopPlayback(st);
  if (!savedBeforeReplacing(st)) return;
  platform::FileDialogRequest request;
  request.owner = st.mainWindow;
  request.title = tr(u"프로젝트 열기");
  request.filters = {{tr(u"Kordane Cut 프로젝트"), u"*.kdcut"}};
  request.mustExist = true;
  const std::vector<fs::path> chosen = platform::showOpenFileDialog(request);
  if (chosen.empty()) return;
  loadOrSayWhyNot(st, chosen.front());
}

bool openProjectFile(EditorState& st, const fs::path& file) {
  hookStopPlayback(st);
  return savedBeforeReplacing(st) && loadOrSayWhyNot(st, file);
}
