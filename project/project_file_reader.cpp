/*
 * Turns the project text into records in two passes. The first pass splits the text into
 * tab-separated fields and lets readMainLine append clips, tracks, overlay items and texts in file
 * order, while extension lines are only collected. The second pass, applyExtensions, runs after
 * the last line, because an extension names its record by position and may stand before it in the
 * file. Two marker lines, kdcutsem and kdcuttxt, also take effect there, so their place in the
 * file does not matter. Numbers pass through parseIntW and are then either held to a range or
 * replaced by a fallback.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "project/lengths.h"
#include "project/project_file.h"
#include "project/sticker_names.h"

namespace {

using Fields = std::vector<std::u16string_view>;

// A 32-bit record field keeps the low 32 bits of the 64-bit value read.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Clamps in 64 bits before narrowing, so an oversized number lands on the nearest bound:
// 4294967297 held to 0..7 gives 7, where low32 would have turned it into 1.
int32_t held(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

// Track index "0..16 as an unsigned 32-bit value": negative numbers are far above 16.
bool trackIndexOk(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)) < uint32_t(kMaxOverlayTracks); }

// An extension line collected while reading, applied after the last line.
struct ExtRecord {
  // 0 addresses the main lists, where track plays no part; otherwise track and index name an
  // overlay item.
  int64_t kind = 0;
  int64_t track = 0;
  int64_t index = 0;
  std::vector<int64_t> values;  // the numbers after kind, track and index
  // Set for a txtx line long enough to hold the animation values; without it the text keeps the
  // animation settings it has.
  bool carriesAnim = false;
  bool carriesBubble = false;
};

// One list per line key, because applyExtensions works key by key in a fixed order whatever the
// order in the file. Within a list the file order stays, so when two lines set the same value of
// one record, the later one wins.
struct Collected {
  std::vector<ExtRecord> crops, keyframes, reverses, masks, maskSizes, maskUnis, scaleYs, flips, keys, anims,
      outlineWidths, textBoxes, layerOrders;
  // Whether a kdcutsem line was seen. Its presence alone counts; the number after the key is not
  // read.
  bool sem = false;
  // Whether a kdcuttxt line was seen, which means that the texts are stored with escapes.
  bool txt = false;
};

// The caller must have checked that the line has at least four fields. Values beyond the end of
// the line are left out here and read as 0 through v().
ExtRecord extRecord(const Fields& f, size_t valueCount) {
  ExtRecord r;
  r.kind = parseIntW(f[1]);
  r.track = parseIntW(f[2]);
  r.index = parseIntW(f[3]);
  for (size_t i = 0; i < valueCount && 4 + i < f.size(); ++i) r.values.push_back(parseIntW(f[4 + i]));
  return r;
}

// Creates the track on demand, so items may come before their track line: index 3 on an empty list
// makes tracks 0 to 3. Callers must pass trackIndexOk first, since that is what bounds the resize.
// The reference lasts only until the list grows again.
OverlayTrack& trackAt(LoadedProject& p, int64_t index) {
  const size_t i = static_cast<size_t>(static_cast<uint32_t>(static_cast<uint64_t>(index)));
  if (p.tracks.size() <= i) p.tracks.resize(i + 1);
  return p.tracks[i];
}

// Accepts 1 to 48 lower-case letters, digits and hyphens. A single "-" is refused because the
// writer puts it where a sticker has no id.
bool validElementId(std::u16string_view id) {
  if (id.empty() || id.size() > 48 || id == u"-") return false;
  for (char16_t c : id)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
  return true;
}

// A name or path as read: lines end at LF and fields at TAB, so only a CR can still be inside one;
// it becomes a space, as the writer refuses the characters that would break its records.
std::u16string nameField(std::u16string_view field) {
  std::u16string name(field);
  std::replace(name.begin(), name.end(), u'\r', u' ');
  return name;
}

// Handles one line by its key. A line that is too short, has a track index out of range or carries
// an unknown key is skipped without error. Records take their positions as they are appended, and
// the extension lines count those positions.
void readMainLine(const Fields& f, bool oldColours, LoadedProject& p, Collected& col) {
  const std::u16string_view key = f[0];
  const size_t n = f.size();
  if (key == u"asset") {
    // The two-field form has no index and sets path 0.
    if (n == 2) {
      if (p.assetPaths.empty()) p.assetPaths.resize(1);
      p.assetPaths[0] = nameField(f[1]);
    } else if (n >= 3) {
      const int64_t idx = parseIntW(f[1]);
      // Bounds the resize below. Indexes may come in any order, and those not named leave empty
      // paths, so clips keep pointing at the right number.
      if (idx < 0 || idx > kMaxAssetIndex) return;
      if (p.assetPaths.size() <= static_cast<size_t>(idx)) p.assetPaths.resize(static_cast<size_t>(idx) + 1);
      p.assetPaths[static_cast<size_t>(idx)] = nameField(f[2]);
    }
  } else if (key == u"clip") {
    if (n < 5) return;
    Clip c;
    if (parseClipFields(f, 1, c)) p.clips.push_back(std::move(c));
  } else if (key == u"track") {
    if (n < 6) return;
    const int64_t idx = parseIntW(f[1]);
    if (!trackIndexOk(idx)) return;
    OverlayTrack& t = trackAt(p, idx);
    t.name = nameField(f[2]);
    t.locked = parseIntW(f[3]) != 0;
    t.visible = parseIntW(f[4]) != 0;
    t.muted = parseIntW(f[5]) != 0;
  } else if (key == u"oclip" || key == u"oaud") {
    // Seven fields are the key, the track, the start and the four clip fields that parseClipFields
    // needs at least.
    if (n < 7) return;
    const int64_t idx = parseIntW(f[1]);
    if (!trackIndexOk(idx)) return;
    OverlayItem item;
    item.kind = key == u"oclip" ? kItemVideo : kItemSound;
    item.start = std::max<int64_t>(0, msToTicks(parseIntW(f[2])));
    if (!parseClipFields(f, 3, item.clip)) return;
    trackAt(p, idx).items.push_back(std::move(item));
  } else if (key == u"otext") {
    if (n < 11) return;
    const int64_t idx = parseIntW(f[1]);
    if (!trackIndexOk(idx)) return;
    OverlayItem item;
    item.kind = kItemText;
    item.start = std::max<int64_t>(0, msToTicks(parseIntW(f[2])));
    // A length is raised to at least one millisecond, so zero or negative input cannot give an
    // empty item.
    item.length = std::max<int64_t>(kTicksPerMs, msToTicks(parseIntW(f[3])));
    TextItem& t = item.text;
    t.x = static_cast<double>(parseIntW(f[4])) / 1000.0;
    t.y = static_cast<double>(parseIntW(f[5])) / 1000.0;
    t.size = held(parseIntW(f[6]), 12, 200);
    t.colour = low32(parseIntW(f[7]));
    // A palette row outside the table falls back to row 0 instead of the nearest row, as a
    // neighbouring colour would have no meaning.
    if (t.colour < 0 || t.colour > 9) t.colour = 0;
    t.fadeIn = std::max<int64_t>(0, msToTicks(parseIntW(f[8])));
    t.fadeOut = std::max<int64_t>(0, msToTicks(parseIntW(f[9])));
    // Kept as written for now: the marker that decides about unescaping may still follow, so
    // applyExtensions does it at the end.
    t.text = std::u16string(f[10]);
    trackAt(p, idx).items.push_back(std::move(item));
  } else if (key == u"ostk") {
    // The key and the 14 fields up to the stack order are required; the fields after them are
    // optional and are taken as far as the line reaches.
    if (n < 15) return;
    const int64_t idx = parseIntW(f[1]);
    if (!trackIndexOk(idx)) return;
    OverlayItem item;
    item.kind = kItemSticker;
    item.start = std::max<int64_t>(0, msToTicks(parseIntW(f[2])));
    item.length = std::max<int64_t>(kTicksPerMs, msToTicks(parseIntW(f[3])));
    StickerSpec& s = item.sticker;
    s.shape = held(parseIntW(f[4]), 0, 7);
    s.colour = held(parseIntW(f[5]), 0, 5);
    s.x = held(parseIntW(f[6]), -2000, 3000) / 1000.0;
    s.y = held(parseIntW(f[7]), -2000, 3000) / 1000.0;
    s.size = held(parseIntW(f[8]), 16, 4000);
    s.rotation = held(parseIntW(f[9]), -180, 180);
    s.opacity = held(parseIntW(f[10]), 0, 1000);
    // Held in milliseconds first, at most 600000 or ten minutes, and only then converted to ticks.
    s.fadeIn = held(parseIntW(f[11]), 0, 600000) * kTicksPerMs;
    s.fadeOut = held(parseIntW(f[12]), 0, 600000) * kTicksPerMs;
    s.uid = std::max<int64_t>(0, parseIntW(f[13]));
    s.stackOrder = held(parseIntW(f[14]), -1000, 1000);
    // An id that fails the check leaves id and picture index at their defaults, and the fields
    // after it are still read.
    if (n >= 16 && validElementId(f[15])) {
      s.elementId = std::u16string(f[15]);
      s.elementIndex = stickerPictureIndex(s.elementId);
    }
    if (n >= 17) s.tint = held(parseIntW(f[16]), -1, 5);
    if (n >= 18) s.heightPerMille = held(parseIntW(f[17]), 100, 10000);
    if (n >= 19) s.fillColour = held(parseIntW(f[18]), -1, 16777215);
    if (n >= 20) s.lineColour = held(parseIntW(f[19]), -2, 16777215);
    // Keeps the next uid above those read: uids 4 and 9 leave it at 10 or more. The largest int64
    // is not incremented, because that would overflow.
    const int64_t next = s.uid == std::numeric_limits<int64_t>::max() ? s.uid : s.uid + 1;
    p.nextStickerUid = std::max(p.nextStickerUid, next);
    trackAt(p, idx).items.push_back(std::move(item));
  } else if (key == u"text") {
    if (n < 8) return;
    TextItem t;
    t.x = static_cast<double>(parseIntW(f[1])) / 1000.0;
    t.y = static_cast<double>(parseIntW(f[2])) / 1000.0;
    t.size = held(parseIntW(f[3]), 12, 200);
    t.colour = low32(parseIntW(f[4]));
    // Early files know five colours, so there 5 to 9 are out of range as well and become 0.
    if (t.colour < 0 || t.colour >= (oldColours ? 5 : 10)) t.colour = 0;
    t.start = msToTicks(parseIntW(f[5]));
    const int64_t end = parseIntW(f[6]);
    // A negative end marks a text without an end; the writer stores -1 for it.
    t.end = end < 0 ? kOpenEnd : msToTicks(end);
    // The longer form has two fades before the text, which moves the text from field 7 to field 9.
    if (n >= 10) {
      t.fadeIn = std::max<int64_t>(0, msToTicks(parseIntW(f[7])));
      t.fadeOut = std::max<int64_t>(0, msToTicks(parseIntW(f[8])));
      t.text = std::u16string(f[9]);
    } else {
      t.text = std::u16string(f[7]);
    }
    p.texts.push_back(std::move(t));
  } else if (key == u"kdcutsem") {
    col.sem = true;
  } else if (key == u"kdcuttxt") {
    col.txt = true;
  } else if (key == u"ckf") {
    // Eleven fields are the key, the three address numbers and seven values. The other minimum
    // lengths of lines read by extRecord follow the same sum.
    if (n >= 11) col.keyframes.push_back(extRecord(f, 7));
  } else if (key == u"crev") {
    if (n >= 5) col.reverses.push_back(extRecord(f, 1));
  } else if (key == u"ccrop") {
    if (n >= 8) col.crops.push_back(extRecord(f, 4));
  } else if (key == u"txtx") {
    if (n < 6) return;
    // This line exists in three lengths: 6 fields carry outline and rotation, 10 add the
    // animations and 12 add the bubble. An 11-field line is read like one of 10, so half a bubble
    // pair is not taken over.
    ExtRecord r = extRecord(f, n >= 12 ? 8 : n >= 10 ? 6 : 2);
    r.carriesAnim = n >= 10;
    r.carriesBubble = n >= 12;
    col.textBoxes.push_back(std::move(r));
  } else if (key == u"zord") {
    if (n >= 5) col.layerOrders.push_back(extRecord(f, 1));
  } else if (key == u"txtwa") {
    if (n < 3) return;
    // This line has no kind or track and always means a main text. Refusing negative indexes here
    // lets the later bounds check compare unsigned.
    ExtRecord r;
    r.index = parseIntW(f[1]);
    r.values.push_back(parseIntW(f[2]));
    if (r.index >= 0) col.outlineWidths.push_back(std::move(r));
  } else if (key == u"cmask") {
    if (n >= 11) col.masks.push_back(extRecord(f, 7));
  } else if (key == u"cmsk2") {
    if (n >= 7) col.maskSizes.push_back(extRecord(f, 3));
  } else if (key == u"cmsk3") {
    if (n >= 5) col.maskUnis.push_back(extRecord(f, 1));
  } else if (key == u"cxf2") {
    if (n >= 6) col.scaleYs.push_back(extRecord(f, 2));
  } else if (key == u"cflip") {
    if (n >= 6) col.flips.push_back(extRecord(f, 2));
  } else if (key == u"ckey") {
    if (n >= 9) col.keys.push_back(extRecord(f, 5));
  } else if (key == u"canim") {
    if (n >= 9) col.anims.push_back(extRecord(f, 5));
  }
}

// Accepted by the clip- and text-extension lines whose acceptance is checked while reading.
bool kindTrackIndexOk(const ExtRecord& r) {
  // Looks at the low 32 bits only. clipTarget and textTarget still compare the full 64-bit numbers
  // with the list sizes, so passing here does not mean that the record exists.
  const int32_t k = low32(r.kind);
  return (k == 0 || k == 1) && low32(r.track) >= 0 && low32(r.index) >= 0;
}

// Returns nullptr when the track or the item does not exist. The pointer stays valid while the
// extensions are applied, because the lists no longer grow by then.
OverlayItem* itemAt(LoadedProject& p, const ExtRecord& r) {
  if (r.track < 0 || r.index < 0 || static_cast<uint64_t>(r.track) >= p.tracks.size()) return nullptr;
  auto& items = p.tracks[static_cast<size_t>(r.track)].items;
  if (static_cast<uint64_t>(r.index) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(r.index)];
}

// The clip an extension record names: a main clip (kind 0) or the clip of an overlay item whose
// kind is accepted.
Clip* clipTarget(LoadedProject& p, const ExtRecord& r, bool soundToo) {
  if (r.kind == 0) {
    if (r.index < 0 || static_cast<uint64_t>(r.index) >= p.clips.size()) return nullptr;
    return &p.clips[static_cast<size_t>(r.index)];
  }
  // Any kind other than 0 is looked up as an overlay item; loops that accept just 0 and 1 call
  // kindTrackIndexOk first.
  OverlayItem* item = itemAt(p, r);
  if (!item) return nullptr;
  if (item->kind == kItemVideo || (soundToo && item->kind == kItemSound)) return &item->clip;
  return nullptr;
}

// Works like clipTarget for texts: an overlay item of another kind gives nullptr, so the line has
// no effect.
TextItem* textTarget(LoadedProject& p, const ExtRecord& r) {
  if (r.kind == 0) {
    if (r.index < 0 || static_cast<uint64_t>(r.index) >= p.texts.size()) return nullptr;
    return &p.texts[static_cast<size_t>(r.index)];
  }
  OverlayItem* item = itemAt(p, r);
  return item && item->kind == kItemText ? &item->text : nullptr;
}

int64_t v(const ExtRecord& r, size_t i) { return i < r.values.size() ? r.values[i] : 0; }

// The order of the loops matters where two keys write the same fields: cmask before cmsk2, and
// txtwa before txtx. The marker step for the masks needs the shapes from cmask, so it comes after
// that loop.
void applyExtensions(LoadedProject& p, Collected& col) {
  for (const ExtRecord& r : col.crops) {
    if (!kindTrackIndexOk(r)) continue;
    if (Clip* c = clipTarget(p, r, false)) {
      c->cropLeft = held(v(r, 0), 0, 1000);
      c->cropTop = held(v(r, 1), 0, 1000);
      c->cropRight = held(v(r, 2), 0, 1000);
      c->cropBottom = held(v(r, 3), 0, 1000);
    }
  }
  for (const ExtRecord& r : col.keyframes) {
    if (!kindTrackIndexOk(r)) continue;
    if (Clip* c = clipTarget(p, r, false)) {
      Keyframe k;
      k.time = std::max<int64_t>(0, msToTicks(v(r, 0)));
      k.scale = std::clamp(static_cast<double>(v(r, 1)) / 1000.0, 0.01, 50.0);
      k.scaleY = std::clamp(static_cast<double>(v(r, 2)) / 1000.0, 0.01, 50.0);
      k.panX = static_cast<double>(v(r, 3)) / 1000.0;
      k.panY = static_cast<double>(v(r, 4)) / 1000.0;
      k.opacity = std::clamp(static_cast<double>(v(r, 5)) / 1000.0, 0.0, 1.0);
      k.rotation = held(v(r, 6), -360, 360);
      c->keyframes.push_back(k);
    }
  }
  // Keyframe lines may come in any order, so each list is sorted once it is complete. The stable
  // sort keeps the file order for equal times.
  auto byTime = [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; };
  for (Clip& c : p.clips) std::stable_sort(c.keyframes.begin(), c.keyframes.end(), byTime);
  for (OverlayTrack& t : p.tracks)
    for (OverlayItem& item : t.items)
      if (item.kind == kItemVideo) std::stable_sort(item.clip.keyframes.begin(), item.clip.keyframes.end(), byTime);

  for (const ExtRecord& r : col.reverses) {
    if (!kindTrackIndexOk(r)) continue;
    if (Clip* c = clipTarget(p, r, true)) c->reverse = v(r, 0) != 0;
  }
  for (const ExtRecord& r : col.masks) {
    if (Clip* c = clipTarget(p, r, false)) {
      c->maskShape = held(v(r, 0), 0, 6);
      c->maskCenterX = held(v(r, 1), -2000, 3000) / 1000.0;
      c->maskCenterY = held(v(r, 2), -2000, 3000) / 1000.0;
      c->maskSize = held(v(r, 3), 0, 2000);
      c->maskRotation = held(v(r, 4), -180, 180);
      c->maskFeather = held(v(r, 5), 0, 100);
      c->maskInvert = held(v(r, 6), 0, 1);
      // Derives the width that the cmask line does not carry. Shape 4 gets 1.6 times the size,
      // held to 10..2000: size 100 gives 160, size 3 gives 5 and is raised to 10. The writer's
      // defaultMaskWidth must give the same result, since it leaves out the cmsk2 line on that
      // basis.
      c->maskWidth = c->maskShape == 4 ? std::clamp(static_cast<int32_t>(c->maskSize * 1.6 + 0.5), 10, 2000)
                                       : c->maskSize;
      c->maskHeight = c->maskSize;
      c->maskRound = 0;
      clampMaskSize(*c);
    }
  }
  // Replaces the sizes derived from cmask, so this loop has to run after that one.
  for (const ExtRecord& r : col.maskSizes) {
    if (Clip* c = clipTarget(p, r, false)) {
      c->maskWidth = held(v(r, 0), 0, 2000);
      c->maskHeight = held(v(r, 1), 0, 2000);
      c->maskRound = held(v(r, 2), 0, 100);
      clampMaskSize(*c);
    }
  }
  for (const ExtRecord& r : col.maskUnis)
    if (Clip* c = clipTarget(p, r, false)) c->maskUniform = v(r, 0) != 0 ? 1 : 0;
  if (!col.sem) {
    // Files written before the marker meant the opposite by "invert" for the horizontal band.
    auto toggle = [](Clip& c) {
      if (c.maskShape == 1) c.maskInvert = c.maskInvert ? 0 : 1;
    };
    // Runs once over all main clips and the video items, after the cmask values are in, because
    // the test depends on the mask shape.
    for (Clip& c : p.clips) toggle(c);
    for (OverlayTrack& t : p.tracks)
      for (OverlayItem& item : t.items)
        if (item.kind == kItemVideo) toggle(item.clip);
  }
  for (const ExtRecord& r : col.scaleYs) {
    if (Clip* c = clipTarget(p, r, false)) {
      c->uniformScale = v(r, 1) != 0 ? 1 : 0;
      const double sy = static_cast<double>(v(r, 0)) / 1000.0;
      // A separate vertical scale counts only when it lies in 0.1..4.0 and the uniform flag is
      // off. With the flag at 0, 1500 gives 1.5, while 5000 falls back to the clip's scale.
      c->scaleY = (sy < 0.1 || sy > 4.0 || c->uniformScale) ? c->scale : sy;
    }
  }
  for (const ExtRecord& r : col.flips) {
    if (Clip* c = clipTarget(p, r, false)) {
      c->flip = v(r, 0) != 0 ? 1 : 0;
      const int64_t d = v(r, 1);
      // Anything below 1 means no fixed duration. Other values are held to 1,000,000..300,000,000,
      // so 500 becomes 1,000,000 and not 0.
      c->fixedDuration = d < 1 ? 0 : d < 1'000'000 ? 1'000'000 : d > 300'000'000 ? 300'000'000 : d;
    }
  }
  for (const ExtRecord& r : col.keys) {
    if (Clip* c = clipTarget(p, r, false)) {
      // The line carries no on/off value; its presence switches the key on.
      c->chromaKey = 1;
      c->keyRed = held(v(r, 0), 0, 255);
      c->keyGreen = held(v(r, 1), 0, 255);
      c->keyBlue = held(v(r, 2), 0, 255);
      c->keySimilarity = held(v(r, 3), 0, 100);
      c->keyShadow = held(v(r, 4), 0, 100);
    }
  }
  for (const ExtRecord& r : col.anims) {
    if (Clip* c = clipTarget(p, r, false)) {
      c->animIn = held(v(r, 0), 0, 7);
      c->animOut = held(v(r, 1), 0, 7);
      c->animCombo = held(v(r, 2), 0, 5);
      c->animInMs = held(v(r, 3), 0, 10000);
      c->animOutMs = held(v(r, 4), 0, 10000);
    }
  }
  // Without the marker the texts hold plain backslashes, and unescaping would turn a backslash
  // followed by n into a line break.
  if (col.txt) {
    for (TextItem& t : p.texts) t.text = unescapeText(t.text);
    for (OverlayTrack& t : p.tracks)
      for (OverlayItem& item : t.items)
        if (item.kind == kItemText) item.text.text = unescapeText(item.text.text);
  }
  for (const ExtRecord& r : col.outlineWidths)
    if (static_cast<uint64_t>(r.index) < p.texts.size())
      p.texts[static_cast<size_t>(r.index)].outlineWidth = held(v(r, 0), 0, 6);
  // Comes after the txtwa loop, so the outline width given here wins. It may also be -1, which
  // txtwa cannot express.
  for (const ExtRecord& r : col.textBoxes) {
    if (!kindTrackIndexOk(r)) continue;
    TextItem* t = textTarget(p, r);
    if (!t) continue;
    t->outlineWidth = held(v(r, 0), -1, 6);
    t->rotation = held(v(r, 1), -180, 180);
    if (r.carriesAnim) {
      const int32_t in = low32(v(r, 2));
      const int32_t out = low32(v(r, 4));
      t->animIn = (in < 0 || in > 7) ? 0 : in;
      t->animInMs = held(v(r, 3), 0, 10000);
      t->animOut = (out < 0 || out > 7) ? 0 : out;
      t->animOutMs = held(v(r, 5), 0, 10000);
    }
    if (r.carriesBubble) {
      const int32_t shape = low32(v(r, 6));
      const int32_t tail = low32(v(r, 7));
      t->bubbleShape = (shape < 0 || shape > 3) ? 0 : shape;
      // An unknown tail falls back to 1, unlike the shape and the animations, which fall back to
      // 0.
      t->bubbleTail = (tail < 0 || tail > 3) ? 1 : tail;
    }
  }
  for (const ExtRecord& r : col.layerOrders) {
    // Taken as unsigned, a negative number becomes huge and fails the limits in the next test, so
    // no separate sign check is needed.
    const uint32_t kind = static_cast<uint32_t>(static_cast<uint64_t>(r.kind));
    const uint32_t track = static_cast<uint32_t>(static_cast<uint64_t>(r.track));
    const uint32_t index = static_cast<uint32_t>(static_cast<uint64_t>(r.index));
    if (kind > 1 || track > 1'000'000 || index > 1'000'000) continue;
    const int32_t z = held(v(r, 0), -100000, 100000);
    if (kind == 0) {
      if (index < p.texts.size()) p.texts[index].z = z;
      continue;
    }
    if (track >= p.tracks.size() || index >= p.tracks[track].items.size()) continue;
    OverlayItem& item = p.tracks[track].items[index];
    // Only texts and stickers carry a layer order; for a video or sound item the line has no
    // effect.
    if (item.kind == kItemText) item.text.z = z;
    if (item.kind == kItemSticker) item.sticker.z = z;
  }
}

// Gives the header line without its CR and without a leading byte order mark. When there is no LF,
// the whole text is the line.
std::u16string_view firstLine(std::u16string_view text) {
  const size_t lf = text.find(u'\n');
  std::u16string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == u'\uFEFF') line.remove_prefix(1);
  return line;
}

}  // namespace

int64_t parseIntW(std::u16string_view field) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && field[i] == u'-') {
    negative = true;
    ++i;
  }
  // Accumulate in unsigned 64 bits and saturate, so a hostile file can never overflow.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(field[i] - u'0');
    // Tests before multiplying whether value * 10 + digit would pass the limit. For positive
    // numbers, 922337203685477580 may still take a 7 but not an 8, which gives the limit instead.
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  // The magnitude 2^63 has no positive int64 counterpart, so the minimum is returned directly
  // instead of being negated.
  if (negative) return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                     : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

// The number of fields present decides which groups are read; a group that is not complete keeps
// the defaults in the clip. Speed, volume, scale, pan and opacity go back to a neutral value when
// out of range, while the colour adjustments are held to the nearest bound.
bool parseClipFields(const Fields& f, size_t first, Clip& c) {
  const size_t n = f.size() > first ? f.size() - first : 0;
  if (n < 4) return false;
  // field(k) is clip field number k (1-based) of the file format.
  auto field = [&](size_t k) { return parseIntW(f[first + k - 1]); };
  c.asset = low32(field(1));
  // Source positions are stored in ticks, unlike the fades and the transition length, which are in
  // milliseconds.
  c.srcIn = heldTicks(field(2));
  c.srcOut = heldTicks(field(3));
  c.speed = static_cast<double>(field(4)) / 1000.0;
  if (c.speed < 0.1 || c.speed > 8.0) c.speed = 1.0;
  if (n >= 5) {
    c.volume = static_cast<double>(field(5)) / 1000.0;
    if (c.volume < 0 || c.volume > 2.0) c.volume = 1.0;
  }
  if (n >= 7) {
    c.fadeIn = std::max<int64_t>(0, msToTicks(field(6)));
    c.fadeOut = std::max<int64_t>(0, msToTicks(field(7)));
  }
  if (n >= 10) {
    c.brightness = held(field(8), -100, 100);
    c.contrast = held(field(9), -100, 100);
    c.saturation = held(field(10), -100, 100);
  }
  if (n >= 11) {
    c.filter = low32(field(11));
    if (c.filter < 0 || c.filter > 5) c.filter = 0;
  }
  if (n >= 18) {
    c.scale = static_cast<double>(field(14)) / 1000.0;
    if (c.scale < 0.1 || c.scale > 4.0) c.scale = 1.0;
    // The vertical scale follows the horizontal one until a cxf2 line sets it apart.
    c.scaleY = c.scale;
    c.panX = static_cast<double>(field(15)) / 1000.0;
    if (c.panX < -2.0 || c.panX > 2.0) c.panX = 0;
    c.panY = static_cast<double>(field(16)) / 1000.0;
    if (c.panY < -2.0 || c.panY > 2.0) c.panY = 0;
    // Brings the angle into 0..359. The remainder keeps the sign, so -90 needs the added turn and
    // becomes 270, while 725 becomes 5.
    int32_t r = low32(field(17)) % 360;
    if (r < 0) r += 360;
    c.rotation = r;
    c.opacity = static_cast<double>(field(18)) / 1000.0;
    if (c.opacity < 0 || c.opacity > 1.0) c.opacity = 1.0;
  }
  if (n < 13) return true;
  c.transitionLength = std::max<int64_t>(0, msToTicks(field(12)));
  c.transitionType = low32(field(13));
  if (c.transitionType < 0 || c.transitionType > 3) c.transitionType = 0;
  // Type 0 has no transition, so a stored length must not remain; this also covers an unknown type
  // that was just reset.
  if (c.transitionType == 0) c.transitionLength = 0;
  if (n >= 19) {
    c.blendMode = low32(field(19));
    if (c.blendMode < 0 || c.blendMode > 10) c.blendMode = 0;
  }
  if (n >= 26) {
    c.temperature = held(field(20), -100, 100);
    c.tint = held(field(21), -100, 100);
    c.highlights = held(field(22), -100, 100);
    c.shadows = held(field(23), -100, 100);
    c.sharpen = held(field(24), 0, 100);
    c.vignette = held(field(25), 0, 100);
    c.grain = held(field(26), 0, 100);
  }
  return true;
}

ProjectFormat projectTextFormat(std::u16string_view text) {
  const std::u16string_view line = firstLine(text);
  const size_t tab = line.find(u'\t');
  if (line.substr(0, tab) != u"KDCUT") return ProjectFormat::NotAProject;
  // The whole rest of the line is the version. A header without a TAB has an empty version and is
  // reported as newer.
  const std::u16string_view version = tab == std::u16string_view::npos ? std::u16string_view() : line.substr(tab + 1);
  // v1 files carry the short legacy lines the reader still understands; anything else was written
  // by a newer program and must not be loaded (and then autosaved) as v2.
  if (version == u"v2" || version == u"v1") return ProjectFormat::Known;
  return ProjectFormat::NewerVersion;
}

// The format is checked before anything is stored, so a refused text leaves `out` untouched. The
// field views point into `text`, but what is kept in the records and in `col` is copied.
ProjectFormat parseProjectText(std::u16string_view text, bool oldColours, LoadedProject& out) {
  const ProjectFormat format = projectTextFormat(text);
  if (format != ProjectFormat::Known) return format;
  Collected col;
  Fields fields;
  size_t pos = 0;
  // The last line needs no LF: it ends at the text size, which moves pos one past the end and
  // stops the loop.
  while (pos <= text.size()) {
    size_t lf = text.find(u'\n', pos);
    if (lf == std::u16string_view::npos) lf = text.size();
    std::u16string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    fields.clear();
    size_t start = 0;
    // Empty fields are kept, so two TABs in a row still leave the later fields at their positions.
    while (true) {
      const size_t tab = line.find(u'\t', start);
      if (tab == std::u16string_view::npos) {
        fields.push_back(line.substr(start));
        break;
      }
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    readMainLine(fields, oldColours, out, col);
  }
  applyExtensions(out, col);
  return format;
}
