// Small timelines for the editing-command tests: media records as the import makes them (probe
// values only, no file behind them unless a test gives one), clips by seconds, and overlay items.
#pragma once

#include <cstdint>
#include <filesystem>

#include "project/records.h"

struct EditorState;

namespace editfx {

inline constexpr int64_t kS = kTicksPerSecond;

inline int64_t seconds(double s) { return static_cast<int64_t>(s * static_cast<double>(kS) + (s < 0 ? -0.5 : 0.5)); }

// A probed video of the length, with or without sound, height lines high.
inline MediaRecord medium(double lengthSeconds, bool sound = true, int32_t height = 1080) {
  MediaRecord m;
  m.path = std::filesystem::path("/nonexistent") / "fixture.mp4";
  m.displayName = u"fixture.mp4";
  m.probe.ok = true;
  m.probe.width = height * 16 / 9;
  m.probe.height = height;
  m.probe.duration = seconds(lengthSeconds);
  m.probe.fps = 25;
  m.probe.hasAudio = sound;
  return m;
}

// A main clip of [inS, outS) of the medium, with an identity of its own as the program gives it.
inline Clip clipOf(int32_t asset, double inS, double outS, double speed = 1.0) {
  Clip c;
  c.uid = takeClipUid();
  c.asset = asset;
  c.srcIn = seconds(inS);
  c.srcOut = seconds(outS);
  c.speed = speed;
  return c;
}

inline OverlayItem textItem(double startS, double lengthS, int64_t uid) {
  OverlayItem item;
  item.kind = kItemText;
  item.start = seconds(startS);
  item.length = seconds(lengthS);
  item.text.uid = uid;
  return item;
}

inline OverlayItem stickerItem(double startS, int64_t uid, int32_t stackOrder = 0) {
  OverlayItem item;
  item.kind = kItemSticker;
  item.start = seconds(startS);
  item.sticker.uid = uid;
  item.sticker.stackOrder = stackOrder;
  return item;
}

inline OverlayItem mediaItem(int32_t kind, int32_t asset, double startS, double inS, double outS) {
  OverlayItem item;
  item.kind = kind;
  item.start = seconds(startS);
  item.clip.uid = takeClipUid();
  item.clip.asset = asset;
  item.clip.srcIn = seconds(inS);
  item.clip.srcOut = seconds(outS);
  return item;
}

inline TextItem mainText(double startS, double endS, int64_t uid) {
  TextItem t;
  t.uid = uid;
  t.start = seconds(startS);
  t.end = seconds(endS);
  return t;
}

}  // namespace editfx
