// The export window in a right-to-left interface (the program is registered for Arabic and
// Persian through KD_LANG): the folder is a path and reads left to right, and what the text audit
// and the translation run's drawing hook record is the path itself.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/export_settings_window.h"
#include "state/editor_state.h"
#include "tests/render/export_window_open.h"
#include "tests/shell/qt_test_app.h"
#include "ui/palette.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

namespace {

bool holdsDirectionMark(const std::u16string& text) {
  for (char16_t c : text)
    if ((c >= 0x2066 && c <= 0x2069) || (c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F) return true;
  return false;
}

// The window's texts as the translation run's drawing hook sees them: the text and its flags.
struct Drawn {
  std::u16string text;
  std::uint32_t flags;
};

class ExportWindowRightToLeft : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(uiIsRightToLeft()) << "run with KD_LANG=ar or fa, not " << uiLanguageCode();
    testApplication();
    currentUiDpi = 96;
    createUiFonts(editor);
    state.editor = &editor;
    handle = openExportWindow(state);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    if (handle != nullptr && !state.done) window::destroyWindow(handle);
    destroyUiFonts(editor);
  }
  // Paints the window with the text audit on, keeping what the drawing hook was told.
  QImage paint() {
    drawn.clear();
    platform::dialogServices().textDrawn = [&](QPainter&, const Rect&, std::u16string_view text, std::uint32_t flags) {
      drawn.push_back({std::u16string(text), flags});
    };
    textAudit = TextAudit{};
    dumpMode = true;
    QImage image(520, 600, QImage::Format_RGB32);
    {
      QPainter painter(&image);
      paintExportSettings(state, painter, Rect{0, 0, 520, window::clientRect(handle).bottom});
    }
    dumpMode = false;
    platform::dialogServices().textDrawn = nullptr;
    return image;
  }
  // The inside of a field, drawn again with `text` laid out left to right in the window's font on
  // the field's colour.
  QImage leftToRight(const QRect& inner, std::u16string_view text) {
    QImage expected(inner.size(), QImage::Format_RGB32);
    expected.fill(toQColor(uiPalette[kColorControl]));
    QPainter painter(&expected);
    painter.setFont(*fontOf(editor.fontSmall));
    painter.setPen(toQColor(uiPalette[kColorText]));
    Rect r{0, 0, inner.width(), inner.height()};
    drawFormattedText(painter, r, text, dt::kSingleLine | dt::kVCenter | dt::kNoPrefix);
    return expected;
  }

  EditorState editor;
  ExportDialogState state;
  WindowHandle handle = nullptr;
  std::vector<Drawn> drawn;
};

TEST_F(ExportWindowRightToLeft, TheFolderAndTheNameReadLeftToRightAndAreRecordedAsTheyAre) {
  // Read right to left, the folder's leading slash would move to its other end ("a/b/c/") and the
  // name's underscore likewise.
  state.folder = u"/a/b/c";
  state.name = u"_lecture (2)";
  const QImage window = paint();
  const struct {
    const Rect& field;
    std::u16string text;
  } fields[] = {{state.folderRect, state.folder}, {state.nameRect, state.name}};
  for (const auto& f : fields) {
    SCOPED_TRACE(wideToUtf8(f.text));
    const QRect inner(f.field.left + 8, f.field.top, f.field.right - f.field.left - 16, f.field.bottom - f.field.top);
    EXPECT_TRUE(window.copy(inner) == leftToRight(inner, f.text)) << "the field does not read left to right";
    // Recorded: the text exactly, drawn without right-to-left reading, once, and audited once.
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [&](const Drawn& d) { return d.text == f.text && !(d.flags & dt::kRtlReading); }),
              1);
    EXPECT_EQ(std::count_if(textAudit.drawnTextRects.begin(), textAudit.drawnTextRects.end(),
                            [&](const DrawnTextRect& t) { return t.text == f.text; }),
              1);
  }
  // No recorded text holds a direction mark, and the window's other texts still read right to left.
  int rightToLeft = 0;
  for (const Drawn& d : drawn) {
    EXPECT_FALSE(holdsDirectionMark(d.text)) << wideToUtf8(d.text);
    if (d.flags & dt::kRtlReading) ++rightToLeft;
  }
  EXPECT_GT(rightToLeft, 5);
  for (const DrawnTextRect& t : textAudit.drawnTextRects) EXPECT_FALSE(holdsDirectionMark(t.text)) << wideToUtf8(t.text);

  // While the name is typed into, its line reads left to right as well.
  const Rect& n = state.nameRect;
  exportDialogProc(handle, wm::kLButtonDown, kMkLButton, makePointParam((n.left + n.right) / 2, (n.top + n.bottom) / 2));
  ASSERT_EQ(editor.numberEditMode, 3);
  paint();
  const auto typed = std::find_if(drawn.begin(), drawn.end(),
                                  [&](const Drawn& d) { return d.text.starts_with(editor.numberEditText); });
  ASSERT_NE(typed, drawn.end());
  EXPECT_EQ(typed->flags & dt::kRtlReading, 0u) << wideToUtf8(typed->text);
}

}  // namespace
