#include "platform/qt_text.h"

#include "platform/dialogs.h"
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>

QColor toQColor(ColorRef color, int alpha) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF), alpha);
}

namespace {

struct FontObject {
  QFont font;
  FontSpec spec;
};

}  // namespace

std::u16string installedFamilyFor(std::u16string_view face, std::string_view languageCode) {
  // The faces of the language table are Windows faces; each maps to the Noto face that covers the
  // same script.
  if (face == u"Malgun Gothic" || face == u"맑은 고딕") return u"Noto Sans CJK KR";
  if (face == u"Yu Gothic UI") return u"Noto Sans CJK JP";
  if (face == u"Microsoft YaHei UI") return u"Noto Sans CJK SC";
  if (face == u"Microsoft JhengHei UI") return u"Noto Sans CJK TC";
  if (face == u"Leelawadee UI") return u"Noto Sans Thai";
  if (face == u"Nirmala UI") return u"Noto Sans Devanagari";
  if (face == u"Segoe UI") {
    if (languageCode == "ar" || languageCode == "fa") return u"Noto Sans Arabic";
    return u"Noto Sans";
  }
  return std::u16string(face.empty() ? u"Noto Sans" : face);
}

FontHandle createFont(const FontSpec& spec) {
  auto* f = new FontObject;
  f->spec = spec;
  f->font.setFamily(QString::fromStdU16String(spec.face));
  // Korean text must stay readable whatever face the language uses, so the CJK face follows as
  // the fallback of every interface font.
  f->font.setFamilies({QString::fromStdU16String(spec.face), QStringLiteral("Noto Sans"),
                       QStringLiteral("Noto Sans CJK KR")});
  f->font.setPixelSize(std::max(1, spec.pixelHeight));
  f->font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 100, 900)));
  f->font.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void deleteFont(FontHandle font) { delete static_cast<FontObject*>(font); }

const QFont* fontOf(FontHandle font) { return font ? &static_cast<FontObject*>(font)->font : nullptr; }

FontSpec fontSpecOf(FontHandle font) { return font ? static_cast<FontObject*>(font)->spec : FontSpec{}; }

std::u16string resolvedFamily(FontHandle font) {
  if (!font) return {};
  return QFontInfo(static_cast<FontObject*>(font)->font).family().toStdU16String();
}

namespace {

std::atomic<std::uint64_t> unitsShaped{0};
void noteShaped(std::size_t units) { unitsShaped.fetch_add(units, std::memory_order_relaxed); }

int qtFlags(std::uint32_t flags) {
  int q = Qt::AlignAbsolute;  // left and right stay where they are in right-to-left reading too
  if (flags & dt::kCenter) q |= Qt::AlignHCenter;
  else if (flags & dt::kRight) q |= Qt::AlignRight;
  else q |= Qt::AlignLeft;
  if (flags & dt::kSingleLine) {
    q |= Qt::TextSingleLine;
    if (flags & dt::kVCenter) q |= Qt::AlignVCenter;
    else if (flags & dt::kBottom) q |= Qt::AlignBottom;
    else q |= Qt::AlignTop;
  } else {
    q |= Qt::AlignTop;  // several lines always start at the top, as the vertical flags need one line
  }
  if (flags & dt::kWordBreak) q |= Qt::TextWordWrap;
  if (!(flags & dt::kNoPrefix)) q |= Qt::TextShowMnemonic;
  return q;
}

// The bounds of a text laid out from the left edge with the drawing's Qt flags, in a box `width`
// wide (where words wrap) and as high as any text.
QRect laidOutBounds(const QFontMetrics& fm, const QString& text, int qtFlags, int width) {
  return fm.boundingRect(QRect(0, 0, width, 1 << 20), qtFlags & ~(Qt::AlignHCenter | Qt::AlignRight), text);
}
// How wide a text is laid out on one line, as it is drawn.
int singleLineWidth(const QFontMetrics& fm, const QString& text, int qtFlags) {
  return laidOutBounds(fm, text, qtFlags | Qt::TextSingleLine, 1 << 20).width();
}

constexpr char16_t kEllipsisSign = u'\u2026';

QString prepared(const QFontMetrics& fm, std::u16string_view text, std::uint32_t flags, int width,
                 LeftToRightRun path) {
  QString s;
  if ((flags & dt::kRtlReading) && path.length > 0) {
    const std::u16string isolated = withIsolatedRun(text, path);
    s = QString::fromUtf16(isolated.data(), static_cast<qsizetype>(isolated.size()));
  } else {
    s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  }
  if (flags & (dt::kEndEllipsis | dt::kWordEllipsis | dt::kPathEllipsis)) {
    const Qt::TextElideMode mode = (flags & dt::kPathEllipsis) && !(flags & (dt::kEndEllipsis | dt::kWordEllipsis))
                                       ? Qt::ElideMiddle
                                       : Qt::ElideRight;
    const int lineFlag = (flags & dt::kSingleLine) ? Qt::TextSingleLine : 0;
    const QString whole = s;
    s = fm.elidedText(whole, mode, std::max(0, width), lineFlag);
    // The shortening measures advances, not the laid-out line: a line of a joining script (Arabic,
    // and a letter kept in its joined form where it is cut) can be laid out wider than the box, its
    // "…" cut by the box's edge. Shorten it again by what the laid-out line is over. A line left
    // whole was laid out by the shortening itself and fits.
    if ((flags & dt::kSingleLine) && s != whole) {
      const int q = qtFlags(flags);
      auto overBox = [&] {
        noteShaped(static_cast<std::size_t>(s.size()));
        return singleLineWidth(fm, s, q) - width;
      };
      int room = width;
      for (int tries = 0, over = overBox(); over > 0 && room > 0 && tries < 8; ++tries) {
        room -= over;
        noteShaped(static_cast<std::size_t>(whole.size()));
        s = fm.elidedText(whole, mode, std::max(0, room), lineFlag);
        over = overBox();
      }
    }
    // The "…" stands where the text is cut, beside the run that is cut, in either reading order.
    if (mode == Qt::ElideRight && s != whole && s.endsWith(QChar(kEllipsisSign))) {
      const std::u16string_view kept(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size() - 1));
      if (const char16_t mark = markJoiningRunAt(kept, true, (flags & dt::kRtlReading) != 0)) s += QChar(mark);
    }
  }
  return s;
}

}  // namespace

int drawFormattedText(QPainter& painter, Rect& rect, std::u16string_view text, std::uint32_t flags,
                      LeftToRightRun path) {
  noteShaped(text.size());
  const QFontMetrics fm(painter.font(), painter.device());
  const int width = rect.right - rect.left;
  const QString s = prepared(fm, text, flags, width, path);
  const int q = qtFlags(flags);
  if (flags & dt::kCalcRect) {
    const QRect bounds = laidOutBounds(fm, s, q, (flags & dt::kWordBreak) ? std::max(1, width) : 1 << 20);
    int w = bounds.width();
    int h = s.isEmpty() ? 0 : std::max(bounds.height(), fm.height());
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    return h;
  }
  platform::noteTextDrawn(painter, rect, text, flags);
  const QRect target(rect.left, rect.top, width, rect.bottom - rect.top);
  painter.save();
  if (flags & dt::kRtlReading) painter.setLayoutDirection(Qt::RightToLeft);
  else painter.setLayoutDirection(Qt::LeftToRight);
  if (!(flags & dt::kNoClip)) painter.setClipRect(target, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  QRect drawn;
  if ((flags & dt::kNoClip) && !(flags & dt::kWordBreak)) {
    // An unclipped line may run past the rectangle on either side.
    QRect wide = target;
    if (flags & dt::kCenter) wide.adjust(-(1 << 16), 0, 1 << 16, 0);
    else if (flags & dt::kRight) wide.setLeft(target.left() - (1 << 16));
    else wide.setRight(target.right() + (1 << 16));
    painter.drawText(wide, q, s, &drawn);
  } else {
    painter.drawText(target, q, s, &drawn);
  }
  painter.restore();
  return drawn.height();
}

char16_t markJoiningRunAt(std::u16string_view text, bool atEnd, bool paragraphRightToLeft) {
  // Scanned from that end, so a cut text of any length is read only as far as its nearest letter.
  const std::size_t n = text.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = atEnd ? n - 1 - k : k;
    char32_t c = text[i];
    if (atEnd && QChar::isLowSurrogate(text[i]) && i > 0 && QChar::isHighSurrogate(text[i - 1])) {
      c = QChar::surrogateToUcs4(text[i - 1], text[i]);
      ++k;
    } else if (!atEnd && QChar::isHighSurrogate(text[i]) && i + 1 < n && QChar::isLowSurrogate(text[i + 1])) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++k;
    }
    const QChar::Direction d = QChar::direction(c);
    if (d == QChar::DirL) return paragraphRightToLeft ? u'\u200E' : 0;
    if (d == QChar::DirR || d == QChar::DirAL) return paragraphRightToLeft ? 0 : u'\u200F';
  }
  return 0;
}

Point textExtent(QPainter& painter, std::u16string_view text) {
  noteShaped(text.size());
  const QFontMetrics fm(painter.font(), painter.device());
  const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return Point{fm.horizontalAdvance(s), fm.height()};
}

namespace {

// One line laid out as drawFormattedText lays it out at a left edge of 0: unwrapped, in the
// reading order asked for, the line starting at the left whatever that order.
struct OneLineLayout {
  QTextLayout layout;
  QTextLine line;
  OneLineLayout(QPainter& painter, std::u16string_view text, bool rightToLeft)
      : layout(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), painter.font(),
               painter.device()) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    line = layout.createLine();
    if (line.isValid()) line.setLineWidth(line.naturalTextWidth());
    layout.endLayout();
  }
};

}  // namespace

std::size_t caretIndexNearest(QPainter& painter, std::u16string_view text, int x, bool rightToLeft) {
  if (text.empty()) return 0;
  noteShaped(text.size());
  const OneLineLayout one(painter, text, rightToLeft);
  if (!one.line.isValid()) return 0;
  const int at = one.line.xToCursor(x, QTextLine::CursorBetweenCharacters);
  return static_cast<std::size_t>(std::clamp<int>(at, 0, static_cast<int>(text.size())));
}

int caretOffsetInLine(QPainter& painter, std::u16string_view text, std::size_t index, bool rightToLeft) {
  if (text.empty()) return 0;
  noteShaped(text.size());
  const OneLineLayout one(painter, text, rightToLeft);
  if (!one.line.isValid()) return 0;
  const int at = static_cast<int>(std::min(index, text.size()));
  return static_cast<int>(std::lround(one.line.cursorToX(at)));
}

std::uint64_t textUnitsShaped() { return unitsShaped.load(std::memory_order_relaxed); }

bool clipBox(QPainter& painter, Rect* box) {
  QRect r;
  if (painter.hasClipping()) {
    r = painter.clipBoundingRect().toAlignedRect();
  } else if (painter.device()) {
    r = QRect(0, 0, painter.device()->width(), painter.device()->height());
  } else {
    return false;
  }
  *box = Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}
