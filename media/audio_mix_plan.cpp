#include "media/audio_mix_plan.h"

#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"

namespace {

MixSegment segmentOf(const MediaSourceRef& media, const Clip& clip) {
  MixSegment s;
  s.path = media.path;
  s.srcIn = clip.srcIn;
  s.srcOut = clip.srcOut;
  s.speed = clip.speed;
  s.volume = clip.volume;
  s.fadeIn = clip.fadeIn;
  s.fadeOut = clip.fadeOut;
  s.reverse = clip.reverse;
  return s;
}

bool mediaIndexValid(const std::vector<MediaSourceRef>& media, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < media.size();
}

}  // namespace

AudioMixPlan buildAudioMixPlan(const std::vector<MediaSourceRef>& media, const std::vector<Clip>& clips,
                               const std::vector<OverlayTrack>& tracks) {
  AudioMixPlan plan;
  plan.totalLength = timelineDuration(clips, tracks);

  // Each clip's start is carried along from the one before, so the plan is one pass over the clips.
  int64_t start = 0;
  for (size_t i = 0; i < clips.size(); ++i) {
    const Clip& clip = clips[i];
    const auto index = static_cast<int32_t>(i);
    const int64_t clipStart = start;
    start += clipStartStep(clips, index);
    // A clip with a fixed length is a still picture or a frozen frame: it has no sound, but its
    // length still moves the clips after it.
    if (!mediaIndexValid(media, clip.asset) || clip.fixedDuration > 0) continue;
    MixSegment s = segmentOf(media[static_cast<size_t>(clip.asset)], clip);
    s.hasAudio = media[static_cast<size_t>(clip.asset)].hasAudio;
    s.timelineStart = clipStart;
    s.overlapBefore = index > 0 ? transitionOverlap(clips, index - 1) : 0;
    s.overlapAfter = transitionOverlap(clips, index);
    plan.main.push_back(std::move(s));
  }

  for (const OverlayTrack& track : tracks) {
    if (track.muted) continue;  // a hidden track still sounds; only muting silences it
    std::vector<MixSegment> list;
    for (const OverlayItem& item : track.items) {
      if (item.kind != kItemVideo && item.kind != kItemSound) continue;
      if (!mediaIndexValid(media, item.clip.asset)) continue;
      const MediaSourceRef& ref = media[static_cast<size_t>(item.clip.asset)];
      if (item.kind == kItemVideo && !ref.hasAudio) continue;
      MixSegment s = segmentOf(ref, item.clip);
      s.hasAudio = true;
      s.timelineStart = item.start;
      list.push_back(std::move(s));
    }
    if (!list.empty()) plan.tracks.push_back(std::move(list));
  }
  return plan;
}
