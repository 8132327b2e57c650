/*
 * Hands out ids from counters that start at 1, which leaves 0 free for "none", and derives or
 * corrects record values. The counters are plain integers without a lock, so two threads must not
 * take ids at once.
 */
#include "project/records.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "project/display_size.h"

int64_t nextTextUid = 1;
int64_t nextStickerUid = 1;

int64_t takeTextUid() { return nextTextUid++; }
int64_t takeStickerUid() { return nextStickerUid++; }
int64_t takeClipUid() {
  static int64_t next = 1;
  return next++;
}

TextItem::TextItem() : text(tr(u"텍스트")) {}

std::vector<MediaSourceRef> snapshotMedia(const std::vector<MediaRecord>& media) {
  std::vector<MediaSourceRef> out;
  out.reserve(media.size());
  for (const MediaRecord& m : media) {
    MediaSourceRef ref;
    ref.ok = m.probe.ok;
    // Rotation and pixel aspect can make the shown size differ from the stored one.
    const PictureSize shown = displayedSize(m.probe);
    ref.width = shown.width;
    ref.height = shown.height;
    ref.duration = m.probe.duration;
    ref.fps = m.probe.fps;
    ref.hasAudio = m.probe.hasAudio;
    ref.videoBitRate = m.probe.videoBitRate;
    ref.isImage = m.isImage;
    ref.audioOnly = m.audioOnly;
    ref.path = m.path;
    out.push_back(std::move(ref));
  }
  return out;
}

void clampMaskSize(Clip& clip) {
  clip.maskWidth = std::clamp(clip.maskWidth, 10, 2000);
  clip.maskHeight = std::clamp(clip.maskHeight, 10, 2000);
  // Must follow both clamps: 5 by 3000 becomes 10 by 2000, giving 10.
  clip.maskSize = std::min(clip.maskWidth, clip.maskHeight);
}
