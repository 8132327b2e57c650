// The capture list, its JSON-lines inventory and the 24-bit bitmap of a window screenshot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/text_capture.h"
#include "automation/ui_inventory.h"
#include "automation/window_screenshots.h"
#include "platform/files.h"
#include "platform/window_host.h"
#include "tests/support/own_process.h"
#include "tests/shell/qt_test_app.h"

namespace {

// The random name keeps runs apart; the caller deletes the folder.
std::filesystem::path freshFolder() {
  const auto dir = std::filesystem::temp_directory_path() / ("kd-inv-" + platform::randomLetters(10));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(UiInventory, JsonEscapingKeepsUtf8AndEscapesOnlyControlsQuotesAndBackslashes) {
  struct Case {
    std::u16string text;
    std::string json;
  } cases[] = {
      {u"a\tb", "a\\u0009b"},
      {u"line\nnext", "line\\u000anext"},
      {u"say \"hi\" \\ /", "say \\\"hi\\\" \\\\ /"},
      {u"저장", "\xEC\xA0\x80\xEC\x9E\xA5"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},  // a lone surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(jsonEscapeWide(c.text), c.json);
}

// The list only grows and is process-wide, so this is the one test that records into it, and it runs in
// a process of its own (a second run in the same process, --gtest_repeat, would find it filled).
TEST(UiInventory, EntriesCarryTheStepLabelAndEmptyTextsAreDropped) {
  // When this is false the test ends here, before anything is recorded in this process.
  if (!inAProcessOfItsOwn()) return;
  EXPECT_EQ(uiInventoryText("ko", 13, 0, 3), "{\"k\":\"meta\",\"lang\":\"ko\",\"hooks\":13,\"miss\":0,\"guard\":3}\n");
  // Has to be asked before setAutomationStep below: "start" is the label before any step is set.
  EXPECT_EQ(automationStepLabel(), u"start");
  recordShownText(u"win", u"Kordane", 0);
  setAutomationStep(u"eula");
  recordShownText(u"draw", u"", 1, u"ignored");
  recordShownText(u"draw", u"동의", 1, u"Noto Sans|w=80|rtl=0");
  // The label belongs to the process, not the thread: this entry also gets "eula". The join makes
  // sure it is in the list before the list is read.
  std::thread worker([] { recordShownText(u"dlgctl", u"-3", -3); });
  worker.join();
  // "x" holds the label current at recording time, followed by '|' and the detail if one was
  // given. The empty text leaves no line, so three entries follow the meta line.
  EXPECT_EQ(uiInventoryText("de", 2, 5, 1),
            "{\"k\":\"meta\",\"lang\":\"de\",\"hooks\":2,\"miss\":5,\"guard\":1}\n"
            "{\"k\":\"win\",\"t\":\"Kordane\",\"x\":\"start\",\"c\":0}\n"
            "{\"k\":\"draw\",\"t\":\"\xEB\x8F\x99\xEC\x9D\x98\",\"x\":\"eula|Noto Sans|w=80|rtl=0\",\"c\":1}\n"
            "{\"k\":\"dlgctl\",\"t\":\"-3\",\"x\":\"eula\",\"c\":-3}\n");

  const auto dir = freshFolder();
  ASSERT_TRUE(writeUiInventory(dir / "inv.jsonl", "de", 2, 5, 1));
  std::string written;
  ASSERT_TRUE(platform::readWholeFile(dir / "inv.jsonl", written));
  EXPECT_EQ(written, uiInventoryText("de", 2, 5, 1));
  // A write that cannot complete leaves nothing behind: neither a partial file nor a temporary one.
  std::filesystem::create_directories(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0500);
  // Root may write despite mode 0500, so the refusal can only be checked for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(writeUiInventory(dir / "ro" / "inv.jsonl", "de", 2, 5, 1));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "ro"));
  }
  // A missing parent folder is a failure; it is not created on the way.
  EXPECT_FALSE(writeUiInventory(dir / "missing" / "inv.jsonl", "de", 2, 5, 1));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  ::chmod((dir / "ro").c_str(), 0700);
  platform::deleteFolderTree(dir);
}

// Reads four bytes, lowest first, so at + 3 must lie inside b. char may be signed, hence the
// uint8_t casts: the size 662 is stored as 96 02 00 00 in hex, and 0x96 must count as 150, not as
// a negative number. The top byte is widened before its shift to keep it out of an int's sign bit.
uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

TEST(WindowScreenshot, BitmapRowsAreBottomUpAndPaddedToFourBytes) {
  // 101 pixels take 303 bytes, so each row needs one byte of padding to reach 304.
  constexpr int W = 101, H = 2;
  std::vector<uint8_t> pixels(W * H * 4, 0);
  pixels[0] = 1, pixels[1] = 2, pixels[2] = 3;                     // top-left
  // Pixels come in with four bytes each, so this one starts at (101 + 100) * 4 = 804. Its second
  // byte stays 0, and the fourth byte has no place in a 24-bit picture.
  pixels[(W * 1 + 100) * 4] = 9, pixels[(W * 1 + 100) * 4 + 2] = 7;  // bottom-right
  const std::string bmp = encodeBmp24(pixels.data(), W, H);
  // 14 bytes of file header and 40 of info header, then two rows: 54 + 608 = 662.
  ASSERT_EQ(bmp.size(), 54u + 304u * H);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(bmp, 2), bmp.size());
  // Offset 10 holds where the pixels start, 14 the info header's size, 18 the width, 22 the height
  // and 28 the bits per pixel. A positive height means bottom-up rows.
  EXPECT_EQ(le32(bmp, 10), 54u);
  EXPECT_EQ(le32(bmp, 14), 40u);
  EXPECT_EQ(le32(bmp, 18), 101u);
  EXPECT_EQ(le32(bmp, 22), 2u);
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
  // The bottom row comes first; the top row's first pixel opens the second row.
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 300]), 9);
  // Pixel 100 starts 300 bytes into its row; its third byte is at 302 and the padding at 303.
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 302]), 7);
  EXPECT_EQ(bmp.substr(54 + 303, 1), std::string(1, '\0'));  // padding
  EXPECT_EQ(bmp.substr(54 + 304, 3), std::string("\x01\x02\x03"));
}

LResult plainProc(WindowHandle w, std::uint32_t m, WParam wp, LParam lp) {
  return window::defaultWindowProcedure(w, m, wp, lp);
}

TEST(WindowScreenshot, WritesIntoTheShotFolderOnlyAndReplacesAnOlderPicture) {
  testApplication();
  window::CreateRequest request;
  request.procedure = &plainProc;
  request.width = 101;
  request.height = 40;
  WindowHandle w = window::createWindow(request);
  ASSERT_NE(w, nullptr);
  // With no folder set, saving is refused. The setting is shared by the process, so the test
  // clears it again before deleting its folder.
  automationShotFolder().clear();
  EXPECT_FALSE(saveWindowScreenshot(w, u"page"));
  const auto dir = freshFolder();
  automationShotFolder() = dir.u16string();
  // An older file under the same name, so the size check below fails if it is kept.
  platform::replaceFileContents(dir / "page.bmp", "old");
  EXPECT_TRUE(saveWindowScreenshot(w, u"page"));
  EXPECT_FALSE(saveWindowScreenshot(nullptr, u"none"));
  std::string bmp;
  ASSERT_TRUE(platform::readWholeFile(dir / "page.bmp", bmp));
  EXPECT_EQ(bmp.size(), 54u + 304u * 40u);
  // One entry: neither the null window nor the replacement left another file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  automationShotFolder().clear();
  window::destroyWindow(w);
  platform::deleteFolderTree(dir);
}

}  // namespace
