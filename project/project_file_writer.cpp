/*
 * Builds the whole project text in one string, after checking that no unescaped name would break a
 * line. The header and the two markers come first, then the media paths, the clips and the tracks
 * with their items, then the extension lines and the main texts. Records are addressed by their
 * position in the lists, so main records must be written in list order and without gaps. The small
 * Line type puts a TAB before each value and ends the line when it is destroyed. Field order and
 * the rules for leaving lines out must agree with the reader.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "project/lengths.h"
#include "project/project_file.h"

namespace {

// Produces the digits from last to first and then copies them in reverse. A uint64 has at most 20
// digits, so the buffer is large enough; the sign goes straight to `out`.
void appendInt(std::u16string& out, int64_t v) {
  char buf[24];
  int n = 0;
  // Negates in unsigned arithmetic, since the smallest int64 cannot be negated as a signed number.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) out.push_back(u'-');
  while (n) out.push_back(static_cast<char16_t>(buf[--n]));
}

// Thousandths, "plus half, truncated". Rounds as floor(x * 1000 + 0.5): the same digits as
// truncation for every value the editor keeps non-negative, and for negative text positions it
// keeps a value read back from the file unchanged at the next save instead of drifting by one
// thousandth each time.
int64_t perMillePlusHalf(double x) {
  // For -0.25 the floor of -249.5 gives -250, where truncation would give -249.
  const double v = std::floor(x * 1000.0 + 0.5);
  if (std::isnan(v)) return 0;
  // The bound is 2^63 as a double. Converting a value at or beyond it to int64 would be undefined,
  // so such values saturate.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Drops the part below one millisecond, so times written this way come back on whole milliseconds.
int64_t ms(int64_t ticks) { return ticks / kTicksPerMs; }

// One output line, open for as long as the object lives. A temporary ends its line at the end of
// the statement; a named Line needs a scope of its own that closes before anything else is
// appended to `out`.
struct Line {
  std::u16string& out;
  Line(std::u16string& o, const char16_t* key) : out(o) { out += key; }
  Line(std::u16string& o, const char16_t* key, int kind, int track, int index) : Line(o, key) {
    *this << kind << track << index;
  }
  // A copy would write the line end a second time.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  Line& operator<<(int64_t v) {
    out.push_back(u'\t');
    appendInt(out, v);
    return *this;
  }
  // Appends the string as it is, so the caller must escape free text. A string that already
  // contains TABs, such as the clip fields, adds several fields at once.
  Line& text(std::u16string_view s) {
    out.push_back(u'\t');
    out.append(s);
    return *this;
  }
  ~Line() { out += u"\r\n"; }
};

// Returns the new object without copying or moving it, which C++17 guarantees here; that is why it
// works although Line cannot be copied.
Line ext(std::u16string& out, const char16_t* key, int kind, int track, int index) {
  return Line(out, key, kind, track, index);
}

// The width the reader derives from a cmask line alone. Both sides must use the same formula, or a
// clip whose cmsk2 line was left out would come back with another width.
int32_t defaultMaskWidth(const Clip& c) {
  if (c.maskShape != 4) return c.maskSize;
  const int64_t w = static_cast<int64_t>(c.maskSize * 1.6 + 0.5);
  return static_cast<int32_t>(std::clamp<int64_t>(w, 10, 2000));
}

// Writes exactly one line for an item of any kind. The reader counts these lines to find item
// positions, so skipping one would shift the extension lines of the items after it.
void writeOverlayItemLine(std::u16string& out, int track, const OverlayItem& item) {
  if (item.kind == kItemVideo || item.kind == kItemSound) {
    Line l(out, item.kind == kItemVideo ? u"oclip" : u"oaud");
    l << track << ms(item.start);
    l.text(formatClipFields(item.clip));
  } else if (item.kind == kItemSticker) {
    const StickerSpec& s = item.sticker;
    Line l(out, u"ostk");
    l << track << ms(item.start) << ms(item.length) << s.shape << s.colour << roundPerMille(s.x)
      << roundPerMille(s.y) << s.size << s.rotation << s.opacity << ms(s.fadeIn) << ms(s.fadeOut) << s.uid
      << s.stackOrder;
    // Marks the empty id with "-", which the reader's validElementId turns down.
    l.text(s.elementId.empty() ? std::u16string_view(u"-") : std::u16string_view(s.elementId));
    l << s.tint << s.heightPerMille << s.fillColour << s.lineColour;
  } else {
    const TextItem& t = item.text;
    Line l(out, u"otext");
    l << track << ms(item.start) << ms(item.length) << perMillePlusHalf(t.x) << perMillePlusHalf(t.y) << t.size
      << t.colour << ms(t.fadeIn) << ms(t.fadeOut);
    l.text(escapeProjectText(t.text));
  }
}

}  // namespace

// The backslash itself must be escaped as well. Otherwise a typed backslash followed by n would
// come back as a line break.
std::u16string escapeProjectText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::u16string unescapeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A backslash at the very end has no partner and is copied like an ordinary character.
    if (c != u'\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t n = text[i + 1];
    switch (n) {
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case u'\\': out.push_back(u'\\'); break;
      default:
        out.push_back(c);
        out.push_back(n);
    }
    // Steps over the second character of the pair, so it cannot start another escape: two
    // backslashes and an n give one backslash and an n, not a line break.
    ++i;
  }
  return out;
}

std::u16string formatClipFields(const Clip& c) {
  std::u16string out;
  // The order is the file format: entry k here is field k + 1 in parseClipFields. As the reader
  // goes by position and count, inserting or swapping an entry would change the meaning of
  // existing files. The vertical scale is not among them and travels in the cxf2 line.
  const int64_t v[26] = {c.asset,
                         c.srcIn,
                         c.srcOut,
                         perMillePlusHalf(c.speed),
                         perMillePlusHalf(c.volume),
                         ms(c.fadeIn),
                         ms(c.fadeOut),
                         c.brightness,
                         c.contrast,
                         c.saturation,
                         c.filter,
                         ms(c.transitionLength),
                         c.transitionType,
                         perMillePlusHalf(c.scale),
                         roundPerMille(c.panX),
                         roundPerMille(c.panY),
                         c.rotation,
                         perMillePlusHalf(c.opacity),
                         c.blendMode,
                         c.temperature,
                         c.tint,
                         c.highlights,
                         c.shadows,
                         c.sharpen,
                         c.vignette,
                         c.grain};
  for (int i = 0; i < 26; ++i) {
    if (i) out.push_back(u'\t');
    appendInt(out, v[i]);
  }
  return out;
}

// Writes one line per keyframe, and all of them carry the same address; the reader collects them
// and sorts them by time.
void writeClipKeyframeLines(std::u16string& out, int kind, int track, int index, const Clip& c) {
  for (const Keyframe& k : c.keyframes) {
    ext(out, u"ckf", kind, track, index) << ms(k.time) << roundPerMille(k.scale) << roundPerMille(k.scaleY)
                                         << roundPerMille(k.panX) << roundPerMille(k.panY)
                                         << roundPerMille(k.opacity) << k.rotation;
  }
}

void writeClipReverseLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.reverse) ext(out, u"crev", kind, track, index) << 1;
}

// Crop edges are thousandths, and 0, 0, 1000, 1000 is the full frame, which needs no line.
void writeClipCropLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.cropLeft > 0 || c.cropTop > 0 || c.cropRight < 1000 || c.cropBottom < 1000)
    ext(out, u"ccrop", kind, track, index) << c.cropLeft << c.cropTop << c.cropRight << c.cropBottom;
}

void writeClipMaskLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.maskShape > 0)
    ext(out, u"cmask", kind, track, index) << c.maskShape << roundPerMille(c.maskCenterX)
                                           << roundPerMille(c.maskCenterY) << c.maskSize << c.maskRotation
                                           << c.maskFeather << c.maskInvert;
}

// Needed only when the size differs from what the reader derives from cmask. For shape 4 with size
// 100, a width of 160, a height of 100 and rounding 0 write nothing.
void writeClipMaskSizeLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.maskShape > 0 && (c.maskWidth != defaultMaskWidth(c) || c.maskHeight != c.maskSize || c.maskRound != 0))
    ext(out, u"cmsk2", kind, track, index) << c.maskWidth << c.maskHeight << c.maskRound;
}

void writeClipMaskUniLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.maskShape > 0 && c.maskUniform == 0) ext(out, u"cmsk3", kind, track, index) << 0;
}

void writeClipFlipLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.flip != 0 || c.fixedDuration > 0) ext(out, u"cflip", kind, track, index) << c.flip << c.fixedDuration;
}

// The presence of the line is what switches the key on when reading, so a clip with the key off
// must not write one, and its key colour is then not stored.
void writeClipChromaKeyLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.chromaKey != 0)
    ext(out, u"ckey", kind, track, index) << c.keyRed << c.keyGreen << c.keyBlue << c.keySimilarity << c.keyShadow;
}

// 500 milliseconds is the duration that needs no line; a clip with another duration writes one
// even if no animation is chosen.
void writeClipAnimLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.animIn != 0 || c.animOut != 0 || c.animCombo != 0 || c.animInMs != 500 || c.animOutMs != 500)
    ext(out, u"canim", kind, track, index) << c.animIn << c.animOut << c.animCombo << c.animInMs << c.animOutMs;
}

// With uniform scaling the reader copies the horizontal scale, so the vertical one is stored only
// when the two are separate.
void writeClipScaleYLine(std::u16string& out, int kind, int track, int index, const Clip& c) {
  if (c.uniformScale == 0) ext(out, u"cxf2", kind, track, index) << perMillePlusHalf(c.scaleY) << c.uniformScale;
}

void writeTextBoxLine(std::u16string& out, int kind, int track, int index, const TextItem& t) {
  if (t.outlineWidth >= 0 || t.rotation != 0 || t.animIn != 0 || t.animOut != 0 || t.bubbleShape != 0)
    ext(out, u"txtx", kind, track, index) << t.outlineWidth << t.rotation << t.animIn << t.animInMs << t.animOut
                                          << t.animOutMs << t.bubbleShape << t.bubbleTail;
}

namespace {

// Paths and names are written as they are: a TAB, CR or LF in one would start a new field or
// record and change what the file says.
bool breaksRecords(std::u16string_view field) { return field.find_first_of(u"\t\r\n") != std::u16string_view::npos; }

// Texts are not checked because they are written escaped. The sticker id is looked at only for
// sticker items, as other kinds do not write it.
bool anyFieldBreaksRecords(const std::vector<std::u16string>& mediaPaths, const std::vector<OverlayTrack>& tracks) {
  for (const std::u16string& path : mediaPaths)
    if (breaksRecords(path)) return true;
  for (const OverlayTrack& track : tracks) {
    if (breaksRecords(track.name)) return true;
    for (const OverlayItem& item : track.items)
      if (item.kind == kItemSticker && breaksRecords(item.sticker.elementId)) return true;
  }
  return false;
}

}  // namespace

std::u16string writeProjectText(const std::vector<std::u16string>& mediaPaths, const std::vector<Clip>& clips,
                                 const std::vector<OverlayTrack>& tracks, const std::vector<TextItem>& texts) {
  // Must come before the first append, so that a refused project gives an empty string and not a
  // partial text.
  if (anyFieldBreaksRecords(mediaPaths, tracks)) return {};
  std::u16string out;
  // The markers tell the reader to take the mask's invert flag as it stands and to unescape the
  // texts. They belong to the way the lines below are written and must not be dropped.
  out += u"KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\n";
  for (size_t i = 0; i < mediaPaths.size(); ++i) (Line(out, u"asset") << static_cast<int64_t>(i)).text(mediaPaths[i]);
  for (const Clip& c : clips) Line(out, u"clip").text(formatClipFields(c));
  for (size_t t = 0; t < tracks.size(); ++t) {
    const OverlayTrack& tr = tracks[t];
    {
      // This Line lives in its own block so that the track record is ended before the first item
      // line begins.
      Line l(out, u"track");
      l << static_cast<int64_t>(t);
      l.text(tr.name.empty() ? std::u16string_view(kDefaultTrackName) : std::u16string_view(tr.name));
      l << (tr.locked ? 1 : 0) << (tr.visible ? 1 : 0) << (tr.muted ? 1 : 0);
    }
    for (const OverlayItem& item : tr.items) writeOverlayItemLine(out, static_cast<int>(t), item);
  }

  // Applies `write` to every main clip (kind 0), then to every overlay item whose kind passes `want`.
  auto forClips = [&](auto write, auto want) {
    for (size_t i = 0; i < clips.size(); ++i) write(out, 0, 0, static_cast<int>(i), clips[i]);
    for (size_t t = 0; t < tracks.size(); ++t)
      for (size_t i = 0; i < tracks[t].items.size(); ++i)
        if (want(tracks[t].items[i].kind))
          write(out, 1, static_cast<int>(t), static_cast<int>(i), tracks[t].items[i].clip);
  };
  auto videoOnly = [](int32_t k) { return k == kItemVideo; };
  forClips(writeClipKeyframeLines, videoOnly);
  // Reverse is the one extension that sound items carry too; the reader accepts sound items for
  // this key alone.
  forClips(writeClipReverseLine, [](int32_t k) { return k == kItemVideo || k == kItemSound; });
  forClips(writeClipCropLine, videoOnly);

  auto mainClips = [&](auto write) {
    for (size_t i = 0; i < clips.size(); ++i) write(out, 0, 0, static_cast<int>(i), clips[i]);
  };
  mainClips(writeClipMaskLine);
  for (size_t i = 0; i < clips.size(); ++i) {
    writeClipMaskSizeLine(out, 0, 0, static_cast<int>(i), clips[i]);
    writeClipMaskUniLine(out, 0, 0, static_cast<int>(i), clips[i]);
  }
  mainClips(writeClipFlipLine);
  mainClips(writeClipChromaKeyLine);
  mainClips(writeClipAnimLine);
  mainClips(writeClipScaleYLine);

  // Writes the remaining clip extensions track by track, for video items. The order of these lines
  // is free, because the reader sorts them by key before applying them.
  for (size_t t = 0; t < tracks.size(); ++t) {
    const auto& items = tracks[t].items;
    auto each = [&](auto write) {
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == kItemVideo) write(out, 1, static_cast<int>(t), static_cast<int>(i), items[i].clip);
    };
    each(writeClipMaskLine);
    each([](std::u16string& o, int k, int tk, int ix, const Clip& c) {
      writeClipMaskSizeLine(o, k, tk, ix, c);
      writeClipMaskUniLine(o, k, tk, ix, c);
    });
    each(writeClipChromaKeyLine);
    each(writeClipAnimLine);
    each(writeClipScaleYLine);
    each(writeClipFlipLine);
  }

  // These lines come before the text lines they refer to, which works because the reader applies
  // extensions after the last line. An order of 0 is left out.
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i].z != 0) Line(out, u"zord") << 0 << 0 << static_cast<int64_t>(i) << texts[i].z;
  for (size_t t = 0; t < tracks.size(); ++t)
    for (size_t i = 0; i < tracks[t].items.size(); ++i) {
      const OverlayItem& item = tracks[t].items[i];
      // Other kinds have no layer order and count as 0, so they write no line.
      const int32_t z = item.kind == kItemText ? item.text.z : item.kind == kItemSticker ? item.sticker.z : 0;
      if (z != 0) Line(out, u"zord") << 1 << static_cast<int64_t>(t) << static_cast<int64_t>(i) << z;
    }

  for (size_t i = 0; i < texts.size(); ++i) {
    const TextItem& x = texts[i];
    {
      // 7 * 2^60 and above stands for the open end.
      const int64_t end = x.end >= (int64_t{7} << 60) ? -1 : ms(x.end);
      // Ends with the enclosing block, before the txtwa line for the same text starts.
      Line l(out, u"text");
      l << perMillePlusHalf(x.x) << perMillePlusHalf(x.y) << x.size << x.colour << ms(x.start) << end << ms(x.fadeIn)
        << ms(x.fadeOut);
      l.text(escapeProjectText(x.text));
    }
    // The same width is also part of the txtx line below, which the reader applies later, so the
    // two must carry the same value.
    if (x.outlineWidth >= 0) Line(out, u"txtwa") << static_cast<int64_t>(i) << x.outlineWidth;
  }
  for (size_t i = 0; i < texts.size(); ++i) writeTextBoxLine(out, 0, 0, static_cast<int>(i), texts[i]);
  for (size_t t = 0; t < tracks.size(); ++t)
    for (size_t i = 0; i < tracks[t].items.size(); ++i)
      if (tracks[t].items[i].kind == kItemText)
        writeTextBoxLine(out, 1, static_cast<int>(t), static_cast<int>(i), tracks[t].items[i].text);
  return out;
}
