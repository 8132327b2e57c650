/*
 * Turns file paths into library records. A path already in the list returns its index; otherwise
 * the extension picks picture decoding or a media probe, and the record is appended whatever the
 * outcome, so a failure shows only in its probe. Pictures may have been read beforehand by a
 * PicturesReadAhead guard, which shares its reader through the editor state.
 */
#include "state/media_assets.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "i18n/i18n.h"
#include "media/media_probe.h"
#include "media/motion_estimate.h"
#include "media/picture_files.h"
#include "media/picture_read_ahead.h"
#include "platform/ascii_case.h"
#include "platform/utf.h"
#include "state/editor_state.h"

namespace {

// A still picture lasts 6000 s in the library; the main track gives it its own length.
constexpr int64_t kStillPictureDuration = 60'000'000'000;

// A dot with a '/' after it belongs to a folder, so "/a.b/clip" has no extension; "clip." gives an
// empty one too, which extensionIn matches to nothing.
std::string lowerExtension(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  const size_t dot = whole.rfind('.');
  if (dot == std::string::npos || whole.find('/', dot) != std::string::npos) return {};
  return asciiLowered(std::string_view(whole).substr(dot + 1));
}

bool extensionIn(const std::filesystem::path& path, std::initializer_list<std::string_view> list) {
  const std::string ext = lowerExtension(path);
  return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

bool isImageFile(const std::filesystem::path& path) {
  return extensionIn(path, {"png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff"});
}

bool isAudioFile(const std::filesystem::path& path) {
  return extensionIn(path, {"mp3", "wav", "m4a", "aac", "flac", "ogg", "wma", "opus", "aif", "aiff"});
}

int32_t addMediaAsset(EditorState& st, const std::filesystem::path& path) {
  return addMediaAssetTo(st, st.media, path);
}

int32_t addMediaAssetTo(const EditorState& st, std::vector<MediaRecord>& media, const std::filesystem::path& path) {
  // Paths are compared as exact text, so two spellings of one file become two records.
  for (size_t i = 0; i < media.size(); ++i)
    if (media[i].path.native() == path.native()) return static_cast<int32_t>(i);
  MediaRecord r;
  r.path = path;
  r.displayName = utf8ToWide(path.filename().native());
  LibraryPicture picture;
  // The picture is read here when no read-ahead is installed or it does not hand this one over.
  if (!path.empty() && isImageFile(path) &&
      !(st.pictureReadAhead && st.pictureReadAhead->take(path, picture)))
    picture = readLibraryPicture(path);
  if (!path.empty()) {
    if (picture.ok) {
      r.isImage = true;
      r.poster = std::move(picture.poster);
      r.probe.ok = true;
      r.probe.width = picture.width;
      r.probe.height = picture.height;
      r.probe.duration = kStillPictureDuration;
      r.probe.fps = 30.0;
    } else if (picture.tooLarge) {
      // Probing it as a video would only say it cannot be opened; the size is the reason.
      r.probe.error = tr(u"영상 크기가 너무 큽니다.");
    } else if (isAudioFile(path)) {
      r.audioOnly = true;
      r.probe = probeMedia(path);
    } else {
      // Also reached by a picture that failed to decode for a reason other than its size.
      r.probe = probeMedia(path);
      if (r.probe.ok) {
        r.poster = grabFrameAt(path, 0);
        // Measured in the background for the export's bit rate; nothing waits for it here.
        if (r.probe.duration > 0) estimateMotionAsync(path, r.probe.duration);
      }
    }
  }
  media.push_back(std::move(r));
  return static_cast<int32_t>(media.size() - 1);
}

PicturesReadAhead::PicturesReadAhead(EditorState& st, const std::vector<std::filesystem::path>& paths) : st_(st) {
  std::vector<std::filesystem::path> pictures;
  for (const std::filesystem::path& p : paths)
    if (isImageFile(p)) pictures.push_back(p);
  // A single picture is left to the direct read in addMediaAssetTo.
  if (pictures.size() > 1) st_.pictureReadAhead = std::make_shared<PictureReadAhead>(std::move(pictures));
}

// Clears the shared slot whoever filled it, so two guards on one state must not overlap.
PicturesReadAhead::~PicturesReadAhead() { st_.pictureReadAhead.reset(); }
