// The export window in a right-to-left interface (the program is registered for Arabic and
// Persian through KD_LANG): the folder is a path and reads left to right, and what the text audit
// and the translation run's drawing hook record is the path itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/export_settings_window.h"
#include "state/editor_state.h"
#include "ui/palette.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "export-window-rtl-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

bool holdsDirectionMark(const std::u16string& text) {
  for (char16_t c : text)
    if ((c >= 0x2066 && c <= 0x2069) || (c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F) return true;
  return false;
}

TEST(ExportWindowRightToLeft, TheFolderReadsLeftToRightAndIsRecordedAsItIs) {
  ASSERT_TRUE(uiIsRightToLeft()) << "run with KD_LANG=ar or fa, not " << uiLanguageCode();
  currentUiDpi = 96;
  EditorState editor;
  createUiFonts(editor);
  ExportDialogState state;
  state.editor = &editor;
  state.name = u"lecture";
  const std::u16string folder = u"/a/b/c";
  state.folder = folder;
  window::CreateRequest request;
  request.procedure = exportDialogProc;
  request.title = u"export";
  request.style = window::FrameStyle::FixedDialog;
  request.width = 520;
  request.height = 470;
  request.createParam = &state;
  WindowHandle handle = window::createWindow(request);
  ASSERT_NE(handle, nullptr);

  struct Drawn {
    std::u16string text;
    std::uint32_t flags;
  };
  std::vector<Drawn> drawn;
  platform::dialogServices().textDrawn = [&](QPainter&, const Rect&, std::u16string_view text, std::uint32_t flags) {
    drawn.push_back({std::u16string(text), flags});
  };
  textAudit = TextAudit{};
  dumpMode = true;
  QImage window(520, 600, QImage::Format_RGB32);
  {
    QPainter painter(&window);
    paintExportSettings(state, painter, Rect{0, 0, 520, window::clientRect(handle).bottom});
  }
  dumpMode = false;
  platform::dialogServices().textDrawn = nullptr;

  // The field's inside, drawn again with the path laid out left to right in the same font on the
  // field's colour: the two agree pixel for pixel, so every slash stands where it belongs (read
  // right to left, the leading slash moves to the other end: "a/b/c/").
  const Rect& f = state.folderRect;
  const QRect inner(f.left + 8, f.top, f.right - f.left - 16, f.bottom - f.top);
  QImage expected(inner.size(), QImage::Format_RGB32);
  expected.fill(toQColor(uiPalette[kColorControl]));
  {
    QPainter painter(&expected);
    painter.setFont(*fontOf(editor.fontSmall));
    painter.setPen(toQColor(uiPalette[kColorText]));
    Rect r{0, 0, inner.width(), inner.height()};
    drawFormattedText(painter, r, folder, dt::kSingleLine | dt::kVCenter | dt::kNoPrefix);
  }
  EXPECT_TRUE(window.copy(inner) == expected) << "the folder field does not show " << wideToUtf8(folder)
                                              << " as it reads left to right";

  // Recorded: the path exactly, drawn without right-to-left reading; no text of the window holds a
  // direction mark, and the window's other texts still read right to left.
  int folderDraws = 0, rightToLeftDraws = 0;
  for (const Drawn& d : drawn) {
    EXPECT_FALSE(holdsDirectionMark(d.text)) << wideToUtf8(d.text);
    if (d.text == folder) {
      ++folderDraws;
      EXPECT_EQ(d.flags & dt::kRtlReading, 0u);
    }
    if (d.flags & dt::kRtlReading) ++rightToLeftDraws;
  }
  EXPECT_EQ(folderDraws, 1);
  EXPECT_GT(rightToLeftDraws, 5);
  int audited = 0;
  for (const DrawnTextRect& t : textAudit.drawnTextRects) {
    EXPECT_FALSE(holdsDirectionMark(t.text)) << wideToUtf8(t.text);
    if (t.text == folder) ++audited;
  }
  EXPECT_EQ(audited, 1);

  window::destroyWindow(handle);
  destroyUiFonts(editor);
}

}  // namespace
