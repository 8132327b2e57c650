#pragma once
// The sound of a timeline as a flat list of pieces: which file, which source range, at what speed,
// gain and direction, with which fades, where on the timeline and how much of it a dissolve with
// a neighbour covers. The plan holds no reference into the project, so playback, export and the
// caption worker can copy it to their own threads; the mixer (media/audiomix_mixer.h) renders it.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "project/records.h"

struct MixSegment {
  std::filesystem::path path;
  bool hasAudio = false;  // a segment without sound is skipped by the mixer
  int64_t srcIn = 0;      // 100 ns
  int64_t srcOut = 0;
  double speed = 1.0;
  double volume = 1.0;
  int64_t fadeIn = 0;   // timeline time
  int64_t fadeOut = 0;
  bool reverse = false;
  int64_t timelineStart = 0;   // where srcIn plays
  int64_t overlapBefore = 0;   // dissolve with the previous main clip
  int64_t overlapAfter = 0;    // dissolve with the next main clip
};

struct AudioMixPlan {
  std::vector<MixSegment> main;
  std::vector<std::vector<MixSegment>> tracks;  // one list per overlay track that has sound
  int32_t sampleRate = 48000;
  int32_t channels = 2;
  int64_t totalLength = 0;  // 0: no known end (the media-bin preview)
};

// `media` is the library snapshot indexed by a clip's media index.
AudioMixPlan buildAudioMixPlan(const std::vector<MediaSourceRef>& media, const std::vector<Clip>& clips,
                               const std::vector<OverlayTrack>& tracks);
