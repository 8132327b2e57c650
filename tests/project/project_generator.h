// Random projects within the ranges the editor keeps, for the project file tests and as seeds of
// the project file's fuzz corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "project/records.h"

namespace projgen {

// Draws each value from one engine, so a seed fixes the whole project. Adding, removing or
// reordering a draw changes everything drawn after it for the same seed. The standard leaves the
// distribution algorithms to the library, so another standard library may give other projects.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  // Both ends are included, and lo must not exceed hi.
  int64_t i(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
  // The bounds must fit 32 bits, because the cast does not check them.
  int32_t i32(int64_t lo, int64_t hi) { return static_cast<int32_t>(i(lo, hi)); }
  double d(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  bool b() { return i(0, 1) == 1; }

  std::u16string text() {
    // Mixes characters that need escaping with a plain n, so a backslash followed by n can turn up
    // as literal text and must not be read back as a line break.
    static const char16_t pool[] = u"ab \t\n\r\\n가나\u00E9xyz-";
    std::u16string s;
    // std::size counts the closing null: with 15 characters it is 16, so the last index drawn is
    // 14. A length of 0 gives an empty text.
    for (int64_t n = i(0, 12); n > 0; --n) s.push_back(pool[i(0, static_cast<int64_t>(std::size(pool)) - 2)]);
    return s;
  }

  Clip clip() {
    Clip c;
    // At most four paths are generated, so indices 4 and 5 refer to no asset line, and 1 to 3 may
    // not either.
    c.asset = i32(0, 5);
    c.srcIn = i(0, 1'000'000'000);
    // At least one tick past srcIn, so the source range is never empty or reversed.
    c.srcOut = c.srcIn + i(1, 1'000'000'000);
    c.speed = d(0.1, 8.0);
    c.volume = d(0.0, 2.0);
    c.fadeIn = i(0, 50'000'000);
    c.fadeOut = i(0, 50'000'000);
    for (int32_t Clip::*f : {&Clip::brightness, &Clip::contrast, &Clip::saturation, &Clip::temperature, &Clip::tint,
                             &Clip::highlights, &Clip::shadows})
      c.*f = i32(-100, 100);
    for (int32_t Clip::*f : {&Clip::sharpen, &Clip::vignette, &Clip::grain}) c.*f = i32(0, 100);
    c.filter = i32(0, 5);
    c.scale = d(0.1, 4.0);
    c.uniformScale = b() ? 1 : 0;
    // With uniform scaling both axes must agree, so uniformScale and scale have to be set before
    // this line.
    c.scaleY = c.uniformScale ? c.scale : d(0.1, 4.0);
    c.panX = d(-2.0, 2.0);
    c.panY = d(-2.0, 2.0);
    c.rotation = i32(0, 359);
    c.opacity = d(0.0, 1.0);
    c.blendMode = i32(0, 10);
    c.transitionType = i32(0, 3);
    // Without a transition the length is 0; otherwise it is up to 3 s.
    c.transitionLength = c.transitionType ? i(0, 30'000'000) : 0;
    c.cropLeft = i32(0, 500);
    c.cropTop = i32(0, 500);
    // Left and top stop at 500 where right and bottom start, so the edges never cross, though they
    // can meet.
    c.cropRight = i32(500, 1000);
    c.cropBottom = i32(500, 1000);
    c.reverse = b();
    int64_t t = 0;
    for (int64_t n = i(0, 3); n > 0; --n) {
      // Adds up the steps, so keyframe times never go backwards; a step of 0 puts two keyframes at
      // the same time.
      t += i(0, 30'000'000);
      // Braces evaluate their elements from left to right, which keeps the order of the draws
      // fixed; function arguments would not promise that.
      c.keyframes.push_back({t, d(0.01, 50), d(0.01, 50), d(-5, 5), d(-5, 5), d(0, 1), i32(-360, 360)});
    }
    c.maskShape = i32(0, 6);
    c.maskCenterX = d(-2.0, 3.0);
    c.maskCenterY = d(-2.0, 3.0);
    c.maskWidth = i32(10, 2000);
    c.maskHeight = i32(10, 2000);
    // Derived and not drawn, so it has to follow width and height: 1200 by 300 gives 300.
    c.maskSize = std::min(c.maskWidth, c.maskHeight);
    c.maskRound = i32(0, 100);
    c.maskUniform = b() ? 1 : 0;
    c.maskRotation = i32(-180, 180);
    c.maskFeather = i32(0, 100);
    c.maskInvert = b() ? 1 : 0;
    c.chromaKey = b() ? 1 : 0;
    c.keyRed = i32(0, 255);
    c.keyGreen = i32(0, 255);
    c.keyBlue = i32(0, 255);
    c.keySimilarity = i32(0, 100);
    c.keyShadow = i32(0, 100);
    c.animIn = i32(0, 7);
    c.animOut = i32(0, 7);
    c.animCombo = i32(0, 5);
    c.animInMs = i32(0, 10000);
    c.animOutMs = i32(0, 10000);
    c.flip = b() ? 1 : 0;
    // 0 means no fixed length; the other half of the clips get 0.1 s to 30 s.
    c.fixedDuration = b() ? 0 : i(1'000'000, 300'000'000);
    return c;
  }

  TextItem textItem() {
    TextItem t;
    t.z = i32(-100000, 100000);
    t.text = text();
    t.x = d(-1.0, 2.0);
    t.y = d(-1.0, 2.0);
    t.size = i32(12, 200);
    t.colour = i32(0, 9);
    t.start = i(-10'000'000, 100'000'000);
    // Either open or not before the start, which itself can be up to 1 s below zero.
    t.end = b() ? kOpenEnd : t.start + i(0, 100'000'000);
    t.outlineWidth = i32(-1, 6);
    t.rotation = i32(-180, 180);
    t.animIn = i32(0, 7);
    t.animInMs = i32(0, 10000);
    t.animOut = i32(0, 7);
    t.animOutMs = i32(0, 10000);
    t.bubbleShape = i32(0, 3);
    t.bubbleTail = i32(0, 3);
    t.fadeIn = i(0, 50'000'000);
    t.fadeOut = i(0, 50'000'000);
    return t;
  }

  // Fills the clip, text and sticker parts whatever the kind, so data that does not belong to the
  // kind is present as well.
  OverlayItem item() {
    OverlayItem it;
    it.kind = i32(0, 3);
    it.start = i(0, 1'000'000'000);
    // 10'000 ticks are 1 ms, the shortest length that does not truncate to 0 when written.
    it.length = i(10'000, 100'000'000);
    it.clip = clip();
    it.text = textItem();
    StickerSpec& s = it.sticker;
    s.shape = i32(0, 7);
    s.colour = i32(0, 5);
    s.x = d(-2.0, 3.0);
    s.y = d(-2.0, 3.0);
    s.size = i32(16, 4000);
    s.rotation = i32(-180, 180);
    s.opacity = i32(0, 1000);
    s.fadeIn = i(0, 6'000'000'000);
    s.fadeOut = i(0, 6'000'000'000);
    // Drawn independently for each sticker, so two can share a uid.
    s.uid = i(0, 1'000'000);
    s.stackOrder = i32(-1000, 1000);
    s.z = i32(-100000, 100000);
    s.elementId = b() ? std::u16string() : u"frame-dot-" + std::u16string(1, static_cast<char16_t>(u'a' + i(0, 25)));
    s.tint = i32(-1, 5);
    s.heightPerMille = i32(100, 10000);
    s.fillColour = i32(-1, 16777215);
    s.lineColour = i32(-2, 16777215);
    return it;
  }
};

struct GeneratedProject {
  std::vector<std::u16string> paths;
  std::vector<Clip> clips;
  std::vector<OverlayTrack> tracks;
  std::vector<TextItem> texts;
};

// Has at least one path, while clips, tracks and texts may each be missing. The same seed repeats
// the same project.
inline GeneratedProject generateProject(uint64_t seed) {
  Gen g(seed);
  GeneratedProject p;
  for (int64_t n = g.i(1, 4); n > 0; --n)
    p.paths.push_back(u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + n)) + u".mp4");
  for (int64_t n = g.i(0, 4); n > 0; --n) p.clips.push_back(g.clip());
  for (int64_t n = g.i(0, 3); n > 0; --n) {
    OverlayTrack t;
    // An empty name is written as the default track name, so it does not read back as empty.
    t.name = g.b() ? std::u16string() : u"track";
    t.locked = g.b();
    t.visible = g.b();
    t.muted = g.b();
    for (int64_t m = g.i(0, 4); m > 0; --m) t.items.push_back(g.item());
    p.tracks.push_back(std::move(t));
  }
  for (int64_t n = g.i(0, 3); n > 0; --n) p.texts.push_back(g.textItem());
  return p;
}

}  // namespace projgen
