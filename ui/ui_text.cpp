#include "ui/ui_text.h"

#include <QChar>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "ui/palette.h"

const char16_t* currentDrawTag = u"?";
bool coverCheckOff = false;
void (*recordFillOverTextHook)(const Rect& rect) = nullptr;
TextAudit textAudit;

int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  long long q = p / c;
  const long long r = p % c;
  // Round half away from zero.
  if (std::llabs(r) * 2 >= std::llabs(static_cast<long long>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int>(q);
}

int dpiScale(int length) { return mulDiv(length, currentUiDpi, 96); }

void restoreDrawTag(const char16_t* saved) { currentDrawTag = saved; }

namespace {

// Drawn texts are audited and recorded for the layout checks of dump runs and translation runs;
// fills are tested against them in dump runs.
bool auditingTexts() { return dumpMode || translationRun.load(std::memory_order_relaxed); }

}  // namespace

void beginTextAudit() {
  coverCheckOff = false;
  if (auditingTexts()) textAudit.drawnTextRects.clear();
}

void recordFillOverText(const Rect& rect) {
  if (dumpMode && !coverCheckOff && recordFillOverTextHook) recordFillOverTextHook(rect);
}

namespace {

// Shrunk fonts are keyed by what the font is, not by its handle: base fonts are deleted and made
// anew on a DPI change, and a new font may reuse an old address.
using ShrinkKey = std::tuple<std::u16string, int, int, int>;  // face, pixel height, weight, percent
std::map<ShrinkKey, std::unique_ptr<void, void (*)(void*)>>& shrinkCache() {
  static std::map<ShrinkKey, std::unique_ptr<void, void (*)(void*)>> cache;
  return cache;
}

// What fontForFit chose (the percent of the base font) for a text, its flags and its box width,
// keyed like the shrunk fonts by what the base font is. Measuring is text shaping, the largest
// cost of a page full of labels, and the answer for the same key never changes.
// The device's resolution is part of the key: the same font measures wider on a denser device.
using FitKey = std::tuple<std::u16string, int, int, int, std::uint32_t, int, std::u16string>;
constexpr std::size_t kFitCacheLimit = 8192;
std::map<FitKey, int>& fitCache() {
  static std::map<FitKey, int> cache;
  return cache;
}

bool hasLetter(std::u16string_view text) {
  const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  for (char32_t c : s.toUcs4())
    if (QChar::isLetter(c)) return true;
  return false;
}

int measuredWidth(QPainter& dc, const Rect& rect, std::u16string_view text, std::uint32_t flags) {
  Rect r = rect;
  drawFormattedText(dc, r, text, (flags & ~(dt::kVCenter | dt::kBottom)) | dt::kCalcRect);
  return r.right - r.left;
}

std::u16string firstChars(std::u16string_view text, std::size_t count) {
  std::u16string s(text.substr(0, std::min(count, text.size())));
  for (char16_t& c : s)
    if (c == u'\n' || c == u'\r') c = u' ';
  return s;
}

void auditText(QPainter& dc, const Rect& rect, std::u16string_view text, std::uint32_t flags) {
  ++textAudit.textsAudited;
  Rect m = rect;
  drawFormattedText(dc, m, text, flags | dt::kCalcRect);
  const int W = m.right - m.left, H = m.bottom - m.top;
  const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const int w = r - l, h = b - t;
  int px = l, py = t;
  if (flags & dt::kCenter) px = (l + r) / 2 - W / 2;
  else if (flags & dt::kRight) px = r - W;
  if (flags & dt::kVCenter) py = (t + b) / 2 - H / 2;
  else if (flags & dt::kBottom) py = b - H;
  const Rect placed{px, py, px + W, py + H};
  const int tolerance = dpiScale(2) + ((flags & dt::kSingleLine) ? H / 4 : 0);
  int overflow = std::max(0, W - w);
  if (H > h + tolerance) overflow += H - h - tolerance;
  int across = std::max(0, W - w), upDown = std::max(0, H - h - tolerance);
  Rect clip;
  int clipped = 0;
  const bool haveClip = clipBox(dc, &clip);
  if (haveClip) {
    const Rect vis{std::max(placed.left, clip.left), std::max(placed.top, clip.top), std::min(placed.right, clip.right),
                   std::min(placed.bottom, clip.bottom)};
    if (rectIsEmpty(vis)) {
      clipped = W + H;
    } else {
      const int cutX = W - (vis.right - vis.left);
      const int cutY = H - (vis.bottom - vis.top);
      clipped = std::max(0, cutX) + (cutY > tolerance ? cutY - tolerance : 0);
      if (cutX > dpiScale(2)) across = std::max(across, cutX);
      if (cutX > dpiScale(2)) {
        if (textAudit.clipNotes.size() < 40) {
          std::u16string note = formatWide(u"dw%d|%d,%d-%d,%d|", cutX, placed.left, placed.top, placed.right,
                                           placed.bottom) +
                                firstChars(text, 30);
          if (std::find(textAudit.clipNotes.begin(), textAudit.clipNotes.end(), note) == textAudit.clipNotes.end())
            textAudit.clipNotes.push_back(note);
        }
        ++textAudit.clippedWideTexts;
      }
    }
    if (clipped > 0) ++textAudit.clippedTexts;
  }
  if ((across > 0 || upDown > 0) && textAudit.cutTexts.size() < 40)
    textAudit.cutTexts.push_back(CutText{std::u16string(text), (flags & dt::kEndEllipsis) != 0, across, std::max(0, upDown)});
  Rect visible = placed;
  if (!(flags & dt::kNoClip)) {
    visible = Rect{std::max(placed.left, l), std::max(placed.top, t), std::min(placed.right, r), std::min(placed.bottom, b)};
  }
  // Only what the clip box lets through is on the screen: a row cut off by its panel's edge is
  // recorded by its shown part, so the next panel's fill below the edge covers nothing of it.
  if (haveClip)
    visible = Rect{std::max(visible.left, clip.left), std::max(visible.top, clip.top), std::min(visible.right, clip.right),
                   std::min(visible.bottom, clip.bottom)};
  if (haveClip && !rectIsEmpty(visible)) {
    const std::u16string copy(text);
    const char16_t* saved = currentDrawTag;
    currentDrawTag = copy.c_str();
    recordFillOverText(visible);
    currentDrawTag = saved;
    if (textAudit.drawnTextRects.size() < 400) textAudit.drawnTextRects.push_back({visible, copy});
    else ++textAudit.drawnTextRectsDropped;
  }
  if (overflow > 0) {
    ++textAudit.overflowTexts;
    if (textAudit.overflowNotes.size() < 24)
      textAudit.overflowNotes.push_back(formatWide(u"%d(l%d o%d)|%dx%d>%dx%d|", overflow, overflow, clipped, W, H, w, h) +
                                        firstChars(text, 40));
    if (overflow > textAudit.worstOverflow) {
      textAudit.worstOverflow = overflow;
      textAudit.worstOverflowText = firstChars(text, 90);
    }
  }
}

// What one draw that does not wrap can show of a text: its start and its end, each of at least
// twice as many units as the rectangle is pixels wide (no visible glyph is narrower than half a
// pixel). A text of megabytes (a caption kept in an older project) is cut to those before it is
// measured, so a paint stays quick; a text that could fit is never touched. The units
// [head, tail) are left out; head == tail when nothing is.
struct OneDrawCut {
  std::size_t head, tail;
  // Where unit i of the whole text stands in the cut one (a unit left out: at the cut).
  std::size_t shownIndex(std::size_t i) const { return i <= head ? i : i >= tail ? i - (tail - head) : head; }
};
OneDrawCut cutForOneDraw(std::u16string_view text, const Rect& rect, std::uint32_t flags) {
  const std::size_t half = std::max<std::size_t>(2048, 2 * static_cast<std::size_t>(std::max(0, rect.right - rect.left)));
  if ((flags & dt::kWordBreak) || text.size() <= 2 * half) return OneDrawCut{text.size(), text.size()};
  std::size_t head = half, tail = text.size() - half;
  if (QChar::isHighSurrogate(text[head - 1])) --head;
  if (QChar::isLowSurrogate(text[tail])) ++tail;
  return OneDrawCut{head, tail};
}

// The text with the cut's units left out (in `storage` when any are).
std::u16string_view withoutCut(std::u16string_view text, const OneDrawCut& cut, std::u16string& storage) {
  if (cut.head == cut.tail) return text;
  storage.assign(text.substr(0, cut.head)).append(text.substr(cut.tail));
  return storage;
}

// How wide one line is in the painter's font, laid out as it is drawn.
int laidOutWidth(QPainter& dc, std::u16string_view line) {
  Rect r{0, 0, 0, 0};
  drawFormattedText(dc, r, line, dt::kSingleLine | dt::kCalcRect);
  return r.right - r.left;
}
// No glyph of the interface is narrower than half a pixel, so a line of more than twice the width
// in units is too wide without being measured.
bool tooManyUnits(std::u16string_view line, int width) {
  return line.size() > 2 * static_cast<std::size_t>(std::max(0, width)) + 2;
}
// Whether one line is no wider than `width` in the painter's font, laid out as it is drawn.
bool fitsOneLine(QPainter& dc, std::u16string_view line, int width) {
  return !tooManyUnits(line, width) && laidOutWidth(dc, line) <= width;
}

// The direction a line reads in on its own, as a paragraph of its own would: right to left when its
// first letter of a strong direction (what lies inside directional isolates and the part `skip`, a
// path, aside) is of a right-to-left script.
bool readsRightToLeftOnItsOwn(std::u16string_view line, LeftToRightRun skip = {}) {
  int isolates = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (skip.length > 0 && i == skip.start) {
      i += skip.length - 1;
      continue;
    }
    char32_t c = line[i];
    if (QChar::isHighSurrogate(line[i]) && i + 1 < line.size() && QChar::isLowSurrogate(line[i + 1])) {
      c = QChar::surrogateToUcs4(line[i], line[i + 1]);
      ++i;
    }
    switch (QChar::direction(c)) {
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI: ++isolates; break;
      case QChar::DirPDI: isolates = std::max(0, isolates - 1); break;
      case QChar::DirL:
        if (isolates == 0) return false;
        break;
      case QChar::DirR:
      case QChar::DirAL:
        if (isolates == 0) return true;
        break;
      default: break;
    }
  }
  return false;
}

bool isCombiningMark(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1160 && c <= 0x11FF) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

std::uint32_t readingOrderFlags(std::u16string_view text, std::uint32_t flags, bool rightToLeft,
                                LeftToRightRun path) {
  // Digits, punctuation and symbols alone keep left-to-right reading, and so does a path.
  if (rightToLeft && hasLetter(text) && !runCoversText(path, text)) flags |= dt::kRtlReading;
  return flags;
}

FontHandle shrunkFont(FontHandle base, int percent) {
  if (!base) return nullptr;
  const FontSpec spec = fontSpecOf(base);
  const ShrinkKey key{spec.face, spec.pixelHeight, spec.weight, percent};
  auto& cache = shrinkCache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  FontSpec smaller = spec;
  smaller.pixelHeight = std::max(1, mulDiv(spec.pixelHeight, percent, 100));
  FontHandle f = createFont(smaller);
  if (!f) return nullptr;
  cache.emplace(key, std::unique_ptr<void, void (*)(void*)>(f, &deleteFont));
  return f;
}

FontHandle fontForFit(QPainter& dc, const Rect& rect, std::u16string_view text, FontHandle base,
                      std::uint32_t flags, std::string_view languageCode) {
  constexpr std::uint32_t kNoShrink = dt::kWordBreak | dt::kCalcRect | dt::kNoClip | dt::kEndEllipsis |
                                      dt::kPathEllipsis | dt::kWordEllipsis;
  if (!base || text.empty() || (flags & kNoShrink) || languageCode == "ko") return base;
  const int width = rect.right - rect.left;
  const FontSpec spec = fontSpecOf(base);
  const int dpi = dc.device() != nullptr ? dc.device()->logicalDpiY() : 0;
  FitKey key{spec.face, spec.pixelHeight, spec.weight, dpi, flags, width, std::u16string(text)};
  auto& fits = fitCache();
  if (const auto it = fits.find(key); it != fits.end()) return it->second == 100 ? base : shrunkFont(base, it->second);
  const QFont saved = dc.font();
  dc.setFont(*fontOf(base));
  FontHandle chosen = base;
  int chosenPercent = 100;
  if (measuredWidth(dc, rect, text, flags) > width) {
    for (int percent : {90, 82, 75}) {
      FontHandle f = shrunkFont(base, percent);
      if (!f) break;
      chosen = f;
      chosenPercent = percent;
      dc.setFont(*fontOf(f));
      if (measuredWidth(dc, rect, text, flags) <= width) break;
    }
  }
  dc.setFont(saved);
  if (fits.size() >= kFitCacheLimit) fits.clear();
  fits.emplace(std::move(key), chosenPercent);
  return chosen;
}

namespace {

// Which reading order a drawn text takes: the interface's rule (right to left for a text with
// letters on a right-to-left page), or the one its caller decided.
enum class ReadingOrder { Interface, LeftToRight, RightToLeft };

// A line shortened with "…" reads in its own direction: laid out in the interface's, a name of the
// other direction would show its "…" beside its first word and nothing where it is cut. A line
// that fits, and a path, keep the interface's rule. Measured only where the two directions differ.
ReadingOrder orderOfOneLine(QPainter& dc, const Rect& rect, std::u16string_view text, FontHandle font,
                            std::uint32_t flags, LeftToRightRun path) {
  if (!(flags & dt::kSingleLine) || !(flags & (dt::kEndEllipsis | dt::kWordEllipsis)) || runCoversText(path, text))
    return ReadingOrder::Interface;
  const bool own = readsRightToLeftOnItsOwn(text, path);
  if (own == ((readingOrderFlags(text, flags, uiIsRightToLeft(), path) & dt::kRtlReading) != 0))
    return ReadingOrder::Interface;
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  const bool fits = fitsOneLine(dc, text, rect.right - rect.left);
  dc.setFont(previous);
  if (fits) return ReadingOrder::Interface;
  return own ? ReadingOrder::RightToLeft : ReadingOrder::LeftToRight;
}

void drawTextInOrder(QPainter& dc, const Rect& rect, std::u16string_view text, ColorRef color, FontHandle font,
                     std::uint32_t flags, LeftToRightRun path, ReadingOrder order) {
  std::u16string bounded;
  const OneDrawCut cut = cutForOneDraw(text, rect, flags);
  if (path.length > 0) {
    const std::size_t start = cut.shownIndex(path.start), end = cut.shownIndex(path.start + path.length);
    path = LeftToRightRun{start, end - start};
  }
  text = withoutCut(text, cut, bounded);
  if (order == ReadingOrder::Interface) order = orderOfOneLine(dc, rect, text, font, flags, path);
  if (order == ReadingOrder::Interface) flags = readingOrderFlags(text, flags, uiIsRightToLeft(), path);
  else if (order == ReadingOrder::RightToLeft) flags |= dt::kRtlReading;
  else flags &= ~dt::kRtlReading;
  dc.setPen(toQColor(color));
  const QFont previous = dc.font();
  FontHandle use = fontForFit(dc, rect, text, font, flags, uiLanguageCode());
  if (use) dc.setFont(*fontOf(use));
  if (auditingTexts() && !text.empty() && !(flags & dt::kCalcRect)) auditText(dc, rect, text, flags);
  Rect r = rect;
  drawFormattedText(dc, r, text, flags, path);
  dc.setFont(previous);
}

}  // namespace

void drawUiText(QPainter& dc, const Rect& rect, std::u16string_view text, ColorRef color, FontHandle font,
                std::uint32_t flags, LeftToRightRun path) {
  drawTextInOrder(dc, rect, text, color, font, flags, path, ReadingOrder::Interface);
}

void drawShortenedLabel(QPainter& dc, const Rect& rect, std::u16string_view text, ColorRef color, FontHandle font,
                        std::uint32_t flags) {
  const FontHandle fitted = fontForFit(dc, rect, text, font, flags, uiLanguageCode());
  if (measureUiText(dc, fitted, text).x <= rect.right - rect.left) drawUiText(dc, rect, text, color, font, flags);
  else drawUiText(dc, rect, text, color, fitted, flags | dt::kEndEllipsis);
}

Rect lineRectFor(QPainter& dc, FontHandle font, std::u16string_view text, const Rect& rect) {
  const int height = measureUiText(dc, font, text).y;
  if (height <= rect.bottom - rect.top) return rect;
  const int top = (rect.top + rect.bottom) / 2 - height / 2;
  return Rect{rect.left, top, rect.right, top + height};
}

void drawPathText(QPainter& dc, const Rect& rect, std::u16string_view path, ColorRef color, FontHandle font,
                  std::uint32_t flags) {
  drawUiText(dc, rect, path, color, font, flags, wholeTextRun(path));
}

namespace {

// What a typed line shows of itself when the whole line does not fit its box: the units
// [from, to), with "…" standing for what is left out before and after them.
struct TypedLineView {
  std::size_t from = 0, to = 0;
  std::size_t lead = 0;  // units of `shown` before the line's own: a "…" and the mark joining it to its run
  std::u16string shown;
  // Where unit i of the line stands in `shown` (a unit left out: at the nearer "…").
  std::size_t shownIndex(std::size_t i) const {
    if (i <= from) return i == from ? lead : 0;
    return lead + std::min(i, to) - from;
  }
};

constexpr std::u16string_view kEllipsis = u"…";

// A caret never stands, and a wrapped line never breaks, between the halves of a surrogate pair or
// before a combining mark.
bool isCaretStop(std::u16string_view line, std::size_t i) {
  if (i == 0 || i >= line.size()) return true;
  return !(QChar::isLowSurrogate(line[i]) && QChar::isHighSurrogate(line[i - 1])) && !isCombiningMark(line[i]);
}
std::size_t stopAtOrAfter(std::u16string_view line, std::size_t i) {
  while (!isCaretStop(line, i)) ++i;
  return i;
}
std::size_t stopAtOrBefore(std::u16string_view line, std::size_t i) {
  while (!isCaretStop(line, i)) --i;
  return i;
}

bool readsRightToLeft(std::u16string_view line, LeftToRightRun path = {}) {
  return (readingOrderFlags(line, dt::kSingleLine, uiIsRightToLeft(), path) & dt::kRtlReading) != 0;
}

// A line being typed reads in its own direction, whatever the interface's, so the caret stands
// where the next letter appears and "…" where text is left out. A file name reads left to right.
bool typedLineReadsRightToLeft(std::u16string_view line, bool fileName) {
  return !fileName && readsRightToLeftOnItsOwn(line);
}

std::u16string viewOf(std::u16string_view line, std::size_t from, std::size_t to) {
  std::u16string s;
  if (from > 0) s += kEllipsis;
  s += line.substr(from, to - from);
  if (to < line.size()) s += kEllipsis;
  return s;
}

// The view's units as they are drawn in a paragraph of the given direction: each "…" joined to the
// run it stands beside, so that it shows where the line is cut even where the line mixes scripts.
void joinEllipses(std::u16string_view line, bool rightToLeft, TypedLineView& v) {
  const std::u16string_view part = line.substr(v.from, v.to - v.from);
  v.shown.clear();
  v.lead = 0;
  if (v.from > 0) {
    if (const char16_t mark = markJoiningRunAt(part, false, rightToLeft)) v.shown += mark;
    v.shown += kEllipsis;
    v.lead = v.shown.size();
  }
  v.shown += part;
  if (v.to < line.size()) {
    v.shown += kEllipsis;
    if (const char16_t mark = markJoiningRunAt(part, true, rightToLeft)) v.shown += mark;
  }
}

// The first value of lo..hi for which `ok` holds, where `ok` holds from some value on; hi + 1 when
// it never does.
template <typename Ok>
std::size_t firstHolding(std::size_t lo, std::size_t hi, Ok ok) {
  std::size_t end = hi + 1;
  while (lo < end) {
    const std::size_t mid = lo + (end - lo) / 2;
    if (ok(mid)) end = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The part of a line too wide for `width` pixels (in the painter's font) that keeps the units
// [keepFrom, keepTo) (the caret with what is being composed, and a caret mark after it) in view:
// the line's start when they fit there; else its end when they lie in it; else the line scrolled so
// that the caret stands near the middle. Each side that is left out is shown as "…". No glyph of
// the interface is narrower than half a pixel, so no view is longer than twice the width in units:
// only that much of the line around the caret is ever measured, whatever its length.
TypedLineView typedLineView(QPainter& dc, std::u16string_view line, std::size_t keepFrom, std::size_t keepTo,
                            int width, bool rightToLeft) {
  const std::size_t n = line.size();
  const std::size_t span = 2 * static_cast<std::size_t>(std::max(1, width)) + 2;
  auto fits = [&](std::size_t from, std::size_t to, int room) {
    return to - from <= span && fitsOneLine(dc, viewOf(line, from, to), room);
  };
  // The farthest end that still fits after `from` (at least `keepTo`).
  auto farthestEnd = [&](std::size_t from) {
    const std::size_t hi = std::min(n, from + span);
    if (hi <= keepTo) return keepTo;
    const std::size_t past = firstHolding(keepTo + 1, hi, [&](std::size_t to) {
      return !fits(from, stopAtOrBefore(line, to), width);
    });
    return stopAtOrBefore(line, past - 1);
  };
  // The nearest start before `keepFrom` whose view up to `to` fits in `room` (`keepFrom` itself
  // when none does, and then the caret's own end when even that is too wide).
  auto nearestStart = [&](std::size_t to, int room) {
    const std::size_t lo = keepFrom > span ? keepFrom - span : 0;
    std::size_t from = firstHolding(lo, keepFrom, [&](std::size_t f) {
      return fits(stopAtOrAfter(line, f), to, room);
    });
    if (from > keepFrom) {
      from = firstHolding(keepFrom, keepTo, [&](std::size_t f) { return fits(stopAtOrAfter(line, f), to, room); });
      from = std::min(from, keepTo);
    }
    return stopAtOrAfter(line, from);
  };
  TypedLineView v;
  if (fits(0, keepTo, width)) {
    v.from = 0;
    v.to = farthestEnd(0);
  } else if (const std::size_t from = nearestStart(n, width); from <= keepFrom && from > 0 && fits(from, n, width)) {
    v.from = from;
    v.to = n;
  } else {
    v.from = nearestStart(keepTo, width / 2);
    v.to = farthestEnd(v.from);
  }
  // The searches take the width as growing with every unit; where shaping makes a longer part
  // narrower, step back until the view fits.
  while (v.to > keepTo && !fits(v.from, v.to, width)) v.to = stopAtOrBefore(line, v.to - 1);
  joinEllipses(line, rightToLeft, v);
  return v;
}

}  // namespace

Rect drawTypedLine(QPainter& dc, const Rect& rect, std::u16string_view text, std::size_t caret,
                   std::u16string_view composing, std::u16string_view caretMark, ColorRef color, FontHandle font,
                   std::uint32_t flags, bool fileName) {
  caret = std::min(caret, text.size());
  std::u16string whole(text.substr(0, caret));
  whole += composing;
  whole += text.substr(caret);
  const bool rightToLeft = typedLineReadsRightToLeft(whole, fileName);
  // The caret mark stands where the next letter goes: beside the run it follows, also where that
  // run reads against the line.
  const char16_t joinMark = caretMark.empty() ? 0 : markJoiningRunAt(whole, true, rightToLeft);
  whole += caretMark;
  if (joinMark) whole += joinMark;
  const std::size_t caretAt = caret + composing.size();
  // A caret mark drawn right after the caret is kept in view with it.
  const std::size_t keepTo = (!caretMark.empty() && caret == text.size()) ? whole.size() : caretAt;
  const int width = rect.right - rect.left;
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  // The whole line when it fits (as drawUiText would draw it, shrunk where it may be); else the part
  // around the caret, shortened at the far sides, in the font itself and from the box's left edge.
  std::u16string_view shown = whole;
  std::uint32_t drawFlags = flags;
  FontHandle used = font;
  TypedLineView view;
  bool wholeFits = false;
  // Laid out once in the font itself; again only in a smaller font the fitting chose.
  const int wholeWidth = tooManyUnits(whole, 2 * width) ? INT_MAX : laidOutWidth(dc, whole);
  if (wholeWidth <= 2 * width) {  // else not even the smallest font makes it fit
    used = fontForFit(dc, rect, whole, font, flags, uiLanguageCode());
    if (used == font) {
      wholeFits = !tooManyUnits(whole, width) && wholeWidth <= width;
    } else {
      if (used) dc.setFont(*fontOf(used));
      wholeFits = fitsOneLine(dc, whole, width);
    }
  }
  std::size_t start = caret, at = caretAt;
  if (!wholeFits) {
    used = font;
    if (font) dc.setFont(*fontOf(font));
    view = typedLineView(dc, whole, caret, keepTo, width, rightToLeft);
    shown = view.shown;
    drawFlags = (flags & ~(dt::kCenter | dt::kRight)) | dt::kEndEllipsis;
    start = view.shownIndex(caret);
    at = view.shownIndex(caretAt);
  }
  dc.setFont(previous);
  drawTextInOrder(dc, rect, shown, color, font, drawFlags, {},
                  rightToLeft ? ReadingOrder::RightToLeft : ReadingOrder::LeftToRight);
  // Where the line and the caret in it were drawn, measured in the font the drawing chose.
  if (used) dc.setFont(*fontOf(used));
  int left = rect.left;
  if (drawFlags & dt::kCenter) left += (width - laidOutWidth(dc, shown)) / 2;
  else if (drawFlags & dt::kRight) left += width - laidOutWidth(dc, shown);
  const int startX = left + caretOffsetInLine(dc, shown, start, rightToLeft);
  const int caretX = std::clamp(left + caretOffsetInLine(dc, shown, at, rightToLeft), rect.left, std::max(rect.left, rect.right));
  const int lineHeight = std::max(textExtent(dc, shown).y, textExtent(dc, u"Ag").y);
  dc.setFont(previous);
  const int top = std::max(rect.top, (rect.top + rect.bottom - lineHeight) / 2);
  const int bottom = std::min(rect.bottom, top + lineHeight);
  if (!composing.empty()) {
    const int thickness = std::max(1, dpiScale(1));
    // Just below the line, clear of the syllable's lowest stroke.
    const int y = std::min(rect.bottom - thickness, bottom);
    const int a = std::clamp(std::min(startX, caretX), rect.left, rect.right);
    const int b = std::clamp(std::max(startX, caretX), rect.left, rect.right);
    dc.fillRect(QRect(a, y, b - a, thickness), toQColor(color));
  }
  return Rect{caretX, top, caretX + std::max(1, dpiScale(2)), bottom};
}

std::size_t caretIndexAt(QPainter& dc, FontHandle font, const Rect& rect, std::u16string_view text, int x,
                         std::size_t typingCaret) {
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  const int width = rect.right - rect.left;
  // The line as it is drawn: whole when it fits, else the part that drawTypedLine shows around the
  // caret (a line not being typed shows its start, as the end ellipsis leaves it), in the reading
  // order of a typed line, of the interface where a line not typed fits, else of its own.
  const std::size_t caret = typingCaret == kNotTyping ? 0 : std::min(typingCaret, text.size());
  const bool typing = typingCaret != kNotTyping;
  std::size_t at = 0;
  if (fitsOneLine(dc, text, width)) {
    at = caretIndexNearest(dc, text, x - rect.left, typing ? typedLineReadsRightToLeft(text, false) : readsRightToLeft(text));
  } else {
    const bool rightToLeft = typing ? typedLineReadsRightToLeft(text, false) : readsRightToLeftOnItsOwn(text);
    const TypedLineView view = typedLineView(dc, text, caret, caret, width, rightToLeft);
    const std::size_t inShown = caretIndexNearest(dc, view.shown, x - rect.left, rightToLeft);
    at = std::clamp(view.from + (inShown > view.lead ? inShown - view.lead : 0), view.from, view.to);
  }
  dc.setFont(previous);
  return at;
}

int drawUiTextBlock(QPainter& dc, int left, int top, int right, int minHeight, std::u16string_view text,
                    ColorRef color, FontHandle font) {
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  Rect m{left, top, right, top};
  drawFormattedText(dc, m, text, dt::kWordBreak | dt::kCalcRect);
  dc.setFont(previous);
  const int height = std::max(minHeight, (m.bottom - m.top) + 2);
  drawUiText(dc, Rect{left, top, right, top + height}, text, color, font, dt::kWordBreak);
  return height;
}

Point measureUiText(QPainter& dc, FontHandle font, std::u16string_view text, int wrapWidth) {
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  Rect m{0, 0, std::max(0, wrapWidth), 0};
  drawFormattedText(dc, m, text, dt::kCalcRect | (wrapWidth > 0 ? dt::kWordBreak : dt::kSingleLine));
  dc.setFont(previous);
  return Point{m.right - m.left, m.bottom - m.top};
}

std::u16string wrapToWidth(QPainter& dc, std::u16string_view text, int width) {
  std::u16string out;
  std::size_t lineStart = 0;
  // A line ended with its overflowing blank: the break is inserted with the next character.
  bool breakAfterBlank = false;
  for (char16_t c : text) {
    if (c == u'\n') {
      out.push_back(c);
      lineStart = out.size();
      breakAfterBlank = false;
      continue;
    }
    if (breakAfterBlank) {
      out.push_back(u'\n');
      lineStart = out.size();
      breakAfterBlank = false;
    }
    out.push_back(c);
    const std::u16string_view line(out.data() + lineStart, out.size() - lineStart);
    if (textExtent(dc, line).x <= width) continue;
    std::size_t breakAt = out.size() - 1;
    for (std::size_t p = out.size(); p > lineStart + 1; --p) {
      const char16_t before = out[p - 1];
      if (before == u' ' || before == u'-' || before == u'.' || before == u'/' || before == u'\\' || before == u'_') {
        // A blank that overflows stays at the end of its line (it is not drawn there) and the
        // break goes after it; a visible break character that overflows moves to the next line.
        if (p < out.size() || before == u' ') {
          breakAt = p;
          break;
        }
      }
    }
    auto splitsCharacter = [&](std::size_t p) { return !isCaretStop(out, p); };
    if (breakAt == out.size()) {
      breakAfterBlank = true;
      continue;
    }
    while (breakAt > lineStart + 1 && splitsCharacter(breakAt)) --breakAt;
    // A character (with its pair half or its marks) wider than the width stays alone on its line.
    if (breakAt <= lineStart || splitsCharacter(breakAt)) continue;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(breakAt), u'\n');
    lineStart = breakAt + 1;
  }
  return out;
}

LeftToRightRun runAfterWrap(std::u16string_view text, std::u16string_view wrapped, LeftToRightRun run) {
  if (run.length == 0) return {};
  const std::size_t runEnd = run.start + run.length;
  std::size_t i = 0, j = 0, start = 0;
  bool started = false;
  while (i < runEnd && j < wrapped.size()) {
    if (i == run.start && !started) {
      start = j;
      started = true;
    }
    if (i < text.size() && wrapped[j] == text[i]) ++i;  // else a line feed the wrapping put in
    ++j;
  }
  return i == runEnd ? LeftToRightRun{start, j - start} : LeftToRightRun{};
}

std::u16string wrapTextToFit(QPainter& dc, FontHandle font, std::u16string_view text, int width) {
  if (text.empty() || width <= 0) return std::u16string(text);
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  std::u16string wrapped = wrapToWidth(dc, text, width);
  int trial = width;
  for (int rewraps = 0;;) {
    Rect m{0, 0, width, 0};
    drawFormattedText(dc, m, wrapped, dt::kCalcRect | dt::kWordBreak | dt::kNoPrefix);
    const int measured = m.right - m.left;
    if (measured <= width) break;
    trial = std::max(8, std::min(trial + width - measured - 2, trial - 1));
    wrapped = wrapToWidth(dc, text, trial);
    if (++rewraps == 8) {
      ++textAudit.wrapOverCount;
      break;
    }
  }
  dc.setFont(previous);
  return wrapped;
}

int drawLabelList(QPainter& dc, FontHandle font, const std::vector<std::u16string>& labels, int baseWidth,
                  int maxExtra) {
  if (std::string_view(uiLanguageCode()) == "ko") return 0;
  const QFont previous = dc.font();
  if (font) dc.setFont(*fontOf(font));
  int widest = 0;
  for (const std::u16string& label : labels) {
    Rect m{0, 0, 0, 0};
    drawFormattedText(dc, m, label, dt::kCalcRect | dt::kSingleLine);
    widest = std::max(widest, m.right - m.left);
  }
  dc.setFont(previous);
  return std::clamp(widest - baseWidth, 0, std::max(0, maxExtra));
}

FontHandle createUiFont(int height, int weight) {
  FontSpec spec;
  spec.face = installedFamilyFor(uiFontFace(), uiLanguageCode());
  spec.pixelHeight = mulDiv(height, currentUiDpi, 96);
  spec.weight = weight;
  return createFont(spec);
}

std::u16string fontFaceName(QPainter& dc) { return dc.font().family().left(31).toStdU16String(); }
