// The records of a project: media library entries, main-track clips with their keyframes, texts,
// overlay tracks with their items and stickers. Plain values with public fields; every other part
// of the editor reads and writes the fields directly, and copies are deep.
//
// Units: times are int64 ticks of 100 ns (10,000 per millisecond); positions are fractions of the
// frame (0 left/top, 1 right/bottom); per-mille fields are int32 with 1000 the whole; choice fields
// index the label tables of project/presets.h, row 0 being the neutral choice.
//
// Other names used for these members around the editor (all mean the member named here):
//   Clip.asset        — media index, "asset index"
//   Clip.srcIn/srcOut — source in / out point
//   TextItem.colour   — text colour choice ("color")
//   StickerSpec.uid   — sticker id ("stickerUid"); TextItem.uid — text id ("textUid")
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/frame_buffer.h"

inline constexpr int64_t kTicksPerMs = 10'000;
inline constexpr int64_t kTicksPerSecond = 10'000'000;
// A text's end when it runs to the end of the timeline.
inline constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();
// Every end from 7 x 2^60 on counts as open.
inline constexpr int64_t kOpenEndFrom = 8'070'450'532'247'928'832;

// Overlay item kinds.
inline constexpr int32_t kItemVideo = 0;    // video or picture
inline constexpr int32_t kItemText = 1;
inline constexpr int32_t kItemSticker = 2;
inline constexpr int32_t kItemSound = 3;

// The project file reader keeps overlay tracks 0..16; every command that makes tracks stops there
// so that a saved project always reads back whole.
inline constexpr int32_t kMaxOverlayTracks = 17;
// Highest media index the project file reader accepts.
inline constexpr int32_t kMaxAssetIndex = 4096;

struct Keyframe {
  int64_t time = 0;  // from the clip's start on the timeline
  double scale = 1.0;
  double scaleY = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  double opacity = 1.0;
  int32_t rotation = 0;  // whole degrees

  bool operator==(const Keyframe&) const = default;
};

struct Clip {
  // The item's identity while the program runs, for a main clip and for a video, picture or sound
  // item (texts and stickers go by their own uids): its copies in the undo history name the same
  // item, a piece cut off is a new one. Never written to a project file; 0 for none.
  int64_t uid = 0;
  int32_t asset = 0;
  int64_t srcIn = 0;
  int64_t srcOut = 0;
  double speed = 1.0;   // 0.1..8
  double volume = 1.0;  // 0..2
  int64_t fadeIn = 0;
  int64_t fadeOut = 0;
  int32_t brightness = 0;  // -100..100
  int32_t contrast = 0;
  int32_t saturation = 0;
  int32_t temperature = 0;
  int32_t tint = 0;
  int32_t highlights = 0;
  int32_t shadows = 0;
  int32_t sharpen = 0;  // 0..100
  int32_t vignette = 0;
  int32_t grain = 0;
  int32_t filter = 0;  // 0..5
  double scale = 1.0;  // 0.1..4
  double scaleY = 1.0;
  int32_t uniformScale = 1;
  double panX = 0.0;  // -2..2
  double panY = 0.0;
  int32_t rotation = 0;  // degrees, 0..359 after reading
  double opacity = 1.0;  // 0..1
  int32_t blendMode = 0;  // 0..10
  int64_t transitionLength = 0;
  int32_t transitionType = 0;  // 0 none, 1 to black, 2 to white, 3 dissolve
  int32_t cropLeft = 0;
  int32_t cropTop = 0;
  int32_t cropRight = 1000;
  int32_t cropBottom = 1000;
  bool reverse = false;
  std::vector<Keyframe> keyframes;  // sorted by time
  int32_t maskShape = 0;  // 0 none, 1..6
  double maskCenterX = 0.5;
  double maskCenterY = 0.5;
  int32_t maskSize = 600;  // always min(maskWidth, maskHeight)
  int32_t maskWidth = 600;  // 10..2000
  int32_t maskHeight = 600;
  int32_t maskRound = 0;
  int32_t maskUniform = 1;
  int32_t maskRotation = 0;  // -180..180
  int32_t maskFeather = 0;
  int32_t maskInvert = 0;
  int32_t chromaKey = 0;
  int32_t keyRed = 0;
  int32_t keyGreen = 255;
  int32_t keyBlue = 0;
  int32_t keySimilarity = 40;
  int32_t keyShadow = 20;
  int32_t animIn = 0;     // 0..7
  int32_t animOut = 0;    // 0..7
  int32_t animCombo = 0;  // 0..5
  int32_t animInMs = 500;
  int32_t animOutMs = 500;
  int32_t flip = 0;
  int64_t fixedDuration = 0;  // > 0: the clip's timeline length

  bool operator==(const Clip&) const = default;
};

struct TextItem {
  int64_t uid = 0;
  int32_t z = 0;
  std::u16string text;  // "텍스트" in the interface language for a new item
  double x = 0.5;
  double y = 0.82;
  int32_t size = 54;   // 12..200
  int32_t colour = 0;  // 0..9
  int64_t start = 0;
  int64_t end = kOpenEnd;
  int32_t outlineWidth = -1;  // -1 automatic, else 0..6
  int32_t rotation = 0;
  int32_t animIn = 0;
  int32_t animInMs = 500;
  int32_t animOut = 0;
  int32_t animOutMs = 500;
  int32_t bubbleShape = 0;
  int32_t bubbleTail = 1;
  int64_t fadeIn = 0;
  int64_t fadeOut = 0;

  TextItem();
  bool operator==(const TextItem&) const = default;
};

struct StickerSpec {
  int32_t shape = 0;   // 0..7, row of StickerShapes
  int32_t colour = 0;  // 0..5
  double x = 0.5;
  double y = 0.5;
  int32_t size = 220;  // 16..4000
  int32_t rotation = 0;
  int32_t opacity = 1000;  // per mille
  int64_t fadeIn = 0;
  int64_t fadeOut = 0;
  int64_t uid = 0;
  int32_t stackOrder = 0;  // -1000..1000
  int32_t z = 0;
  std::u16string elementId;  // sticker picture name; empty for a drawn shape
  int32_t elementIndex = -1;  // row of the sticker-picture table; derived, never stored
  int32_t tint = -1;
  int32_t heightPerMille = 1000;
  int32_t fillColour = -1;  // 0x00BBGGRR, -1 palette colour
  int32_t lineColour = -1;  // 0x00BBGGRR, -1 black, -2 none

  bool operator==(const StickerSpec&) const = default;
};

struct OverlayItem {
  int32_t kind = kItemVideo;
  int64_t start = 0;
  Clip clip;
  TextItem text;
  StickerSpec sticker;
  int64_t length = 3 * kTicksPerSecond;  // own length of texts and stickers

  bool operator==(const OverlayItem&) const = default;
};

struct OverlayTrack {
  std::u16string name;  // empty is written as "오버레이"
  bool locked = false;
  bool visible = true;
  bool muted = false;
  std::vector<OverlayItem> items;  // sorted by start

  bool operator==(const OverlayTrack&) const = default;
};

// What the media layer learnt of a file when it was imported.
struct MediaProbe {
  bool ok = false;
  int32_t width = 0;
  int32_t height = 0;
  int64_t duration = 0;
  double fps = 0.0;
  uint32_t rotation = 0;  // clockwise display turn: 0, 90, 180 or 270
  // Sample aspect ratio of the stored pixels, 1:1 when the file gives none. width, height and
  // rotation are the stored ones; project/display_size.h gives the size the picture is shown at.
  int32_t sampleAspectNum = 1;
  int32_t sampleAspectDen = 1;
  bool hasAudio = false;
  int32_t videoBitRate = 0;
  int32_t audioBitRate = 0;
  int64_t fileSize = 0;
  std::u16string error;
  // The file opened as a container and holds a video stream whose codec alone cannot be decoded:
  // its samples can still be cut without decoding them.
  bool codecUndecodable = false;
};

struct MediaRecord {
  std::filesystem::path path;
  std::u16string displayName;
  MediaProbe probe;
  // A video's first frame; a still picture's small copy for the bin and the timeline (a frame that
  // shows the picture decodes it whole from the file).
  FrameBuffer poster;
  bool isImage = false;
  bool audioOnly = false;
};

// A worker's own copy of one media record, in library order.
struct MediaSourceRef {
  bool ok = false;
  int32_t width = 0;  // the size the picture is shown at (display_size.h)
  int32_t height = 0;
  int64_t duration = 0;
  double fps = 0.0;
  bool hasAudio = false;
  int32_t videoBitRate = 0;
  bool isImage = false;
  bool audioOnly = false;
  std::filesystem::path path;
};

// What the project file reader hands to the loader.
struct LoadedProject {
  std::vector<std::u16string> assetPaths;  // by media index; gaps are empty
  std::vector<Clip> clips;
  std::vector<TextItem> texts;
  std::vector<OverlayTrack> tracks;
  int64_t nextStickerUid = 0;  // one more than the highest sticker uid read
};

// Process-wide id counters for new texts, stickers and clips (user-interface thread only).
extern int64_t nextTextUid;
extern int64_t nextStickerUid;
int64_t takeTextUid();
int64_t takeStickerUid();
int64_t takeClipUid();

// One MediaSourceRef per record, in library order; the copy owns its paths.
std::vector<MediaSourceRef> snapshotMedia(const std::vector<MediaRecord>& media);

// Holds maskWidth/maskHeight in 10..2000 and makes maskSize the smaller of the two.
void clampMaskSize(Clip& clip);

// Text shown for an overlay track without a name, in every interface language.
inline constexpr char16_t kDefaultTrackName[] = u"오버레이";
