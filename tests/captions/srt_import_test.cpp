// The SubRip import: cues become caption texts behind the existing ones in one undo step, with the
// limit of one import, the classification of unusable cues, the messages and the counts, and
// failures that change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "captions/srt_import.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the CR LF pairs and the UTF-8 bytes as the test wrote them. The temporary
// stream closes at the end of its statement, so the file is complete before the path is returned.
// A name used twice replaces the earlier file.
fs::path srtFile(const std::string& name, const std::string& text) {
  const fs::path path = fixtures::folder() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One SubRip block with CR LF line ends; the trailing empty line separates it from the next, so
// blocks can simply be joined. A CR LF inside the text makes a cue of several lines.
std::string cue(int number, const std::string& times, const std::string& text) {
  return std::to_string(number) + "\r\n" + times + "\r\n" + text + "\r\n\r\n";
}

TEST(SrtImport, TwoThousandAndOneCuesAddTwoThousandInOneUndoStep) {
  std::string text;
  for (int i = 0; i < 2001; ++i) {
    // Cue i runs from second i to second i + 1.5, so neighbours overlap by half a second and must
    // still all count. For i = 2000 the times are 00:33:20,000 --> 00:33:21,500.
    const int s = i, e = i + 1;
    char times[64];
    std::snprintf(times, sizeof times, "%02d:%02d:%02d,000 --> %02d:%02d:%02d,500", s / 3600, s / 60 % 60, s % 60,
                  e / 3600, e / 60 % 60, e % 60);
    text += cue(i + 1, times, "line " + std::to_string(i));
  }
  EditorState s;
  TextItem existing;
  existing.text = u"mine";
  // Pushed directly, so it takes no undo step and the one counted below belongs to the import
  // alone.
  s.texts.push_back(existing);
  s.selectedText = 0;
  capfx::DialogRecorder dialogs;
  EXPECT_EQ(importSubtitleFile(&s, srtFile("many.srt", text), false), 2000u);
  ASSERT_EQ(s.texts.size(), 2001u);
  EXPECT_EQ(s.texts[0].text, u"mine");
  EXPECT_EQ(s.texts[2000].text, u"line 1999");
  EXPECT_EQ(s.selectedText, -1);
  EXPECT_EQ(s.dirty, 1);
  EXPECT_EQ(s.srtImportMade, 2000);
  EXPECT_EQ(s.srtImportLimit, 1);
  // The skipped count includes cues dropped by the limit, not just unusable ones.
  EXPECT_EQ(s.srtImportSkipped, 1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0],
            trFormat(u"자막 %d개를 가져왔습니다.\n\n한 번에 넣을 수 있는 한도(%d개)를 넘어 %d개는 넣지 못했습니다.", 2000, 2000, 1));
  ASSERT_EQ(s.undoStack.size(), 1u);
  undo(s);
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, u"mine");
}

TEST(SrtImport, CaptionsCountsAndMessages) {
  // One good cue, then four unusable ones: an unreadable start, equal times, no text, and an end
  // before its start. The checks below fix the totals by kind, not which cue falls under which.
  const std::string file = cue(1, "00:00:01,500 --> 00:00:03,000", "첫 줄\r\n둘째 줄") +
                           cue(2, "aa:00:03,000 --> 00:00:05,000", "malformed start") +
                           cue(3, "00:00:05,000 --> 00:00:05,000", "no length") +
                           "4\r\n00:00:06,000 --> 00:00:07,000\r\n\r\n" +
                           cue(5, "00:00:08,000 --> 00:00:07,000", "backwards");
  EditorState s;
  capfx::DialogRecorder dialogs;
  ASSERT_EQ(importSubtitleFile(&s, srtFile("mixed.srt", file), false), 1u);
  ASSERT_EQ(s.texts.size(), 1u);
  // This reference holds only until the next import, which may move the texts as it appends; the
  // later checks index again.
  const TextItem& caption = s.texts[0];
  EXPECT_EQ(caption.text, u"첫 줄\n둘째 줄");
  // Times are stored in ticks of 100 ns: 1.5 s is 15,000,000.
  EXPECT_EQ(caption.start, 15'000'000);
  EXPECT_EQ(caption.end, 30'000'000);
  EXPECT_DOUBLE_EQ(caption.y, 0.86);
  EXPECT_DOUBLE_EQ(caption.x, 0.5);
  EXPECT_EQ(caption.size, 40);
  EXPECT_EQ(s.srtImportBad, 2);
  EXPECT_EQ(s.srtImportEmpty, 2);
  EXPECT_EQ(s.srtImportSkipped, 4);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // The message reports 2, not the 4 cues skipped in all.
  EXPECT_EQ(dialogs.boxes[0], trFormat(u"자막 %d개를 가져왔습니다.\n\n형식이 맞지 않는 줄 %d개는 건너뛰었습니다.", 1, 2));

  // The same file again adds its caption again, with a new uid; a clean file gets the plain text.
  ASSERT_EQ(importSubtitleFile(&s, srtFile("mixed.srt", file), false), 1u);
  ASSERT_EQ(s.texts.size(), 2u);
  EXPECT_NE(s.texts[1].uid, s.texts[0].uid);
  ASSERT_EQ(importSubtitleFile(&s, srtFile("clean.srt", cue(1, "00:00:01,000 --> 00:00:02,000", "ok")), false), 1u);
  EXPECT_EQ(dialogs.boxes.back(), trFormat(u"자막 %d개를 가져왔습니다.", 1));
  // The counts describe the latest import and do not add up: the 4 skipped before are gone.
  EXPECT_EQ(s.srtImportSkipped, 0);
}

// Unreadable files and files without a usable cue change nothing: texts, history and the counts of
// the previous import stay; silent imports show nothing in any outcome.
TEST(SrtImport, FailuresChangeNothing) {
  EditorState s;
  capfx::DialogRecorder dialogs;
  // A silent success sets the baseline that each failure below must leave alone: one text, its
  // undo depth and a made count of 1.
  ASSERT_EQ(importSubtitleFile(&s, srtFile("good.srt", cue(1, "00:00:01,000 --> 00:00:02,000", "ok")), true), 1u);
  EXPECT_TRUE(dialogs.boxes.empty());
  const size_t undoDepth = s.undoStack.size();

  const fs::path tooLarge = srtFile("large.srt", "x");
  // Growing the file puts it a single byte over 8 MiB without writing that much text.
  fs::resize_file(tooLarge, 8 * 1024 * 1024 + 1);
  const struct {
    fs::path file;
    const char16_t* warning;
  } cases[] = {
      {fixtures::folder() / "missing.srt", u"자막 파일을 열 수 없습니다."},
      {tooLarge, u"자막 파일이 너무 큽니다(8MB 넘음)."},
      {srtFile("empty.srt", ""), u"자막 파일의 글자를 읽지 못했습니다."},
      {srtFile("unusable.srt", cue(1, "00:00:02,000 --> 00:00:01,000", "backwards") + cue(2, "bad --> times", "x")),
       u"자막을 하나도 읽지 못했습니다.\n\n.srt 형식인지 확인해 주세요."},
  };
  for (const auto& c : cases) {
    // The recorder keeps boxes from earlier calls, so it is emptied before each case to make the
    // counts below exact.
    dialogs.boxes.clear();
    EXPECT_EQ(importSubtitleFile(&s, c.file, true), 0u) << c.file;
    EXPECT_TRUE(dialogs.boxes.empty()) << c.file;
    EXPECT_EQ(importSubtitleFile(&s, c.file, false), 0u) << c.file;
    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.file;
    EXPECT_EQ(dialogs.boxes[0], tr(c.warning)) << c.file;
    EXPECT_EQ(s.texts.size(), 1u);
    EXPECT_EQ(s.undoStack.size(), undoDepth);
    EXPECT_EQ(s.srtImportMade, 1);
  }
  // The file exists, so the null state alone makes this return 0.
  EXPECT_EQ(importSubtitleFile(nullptr, fixtures::folder() / "good.srt", false), 0u);
  EXPECT_EQ(importSubtitleFile(&s, "", false), 0u);
}

TEST(SrtImport, DialogImportsTheChosenFile) {
  EditorState s;
  capfx::DialogRecorder dialogs;
  // With no answer set, the recorder acts like a user who closes the file dialog.
  subtitleImportDialog(s);  // cancelled: nothing
  EXPECT_TRUE(s.texts.empty());
  EXPECT_TRUE(dialogs.boxes.empty());
  dialogs.openAnswer = {srtFile("chosen.srt", cue(1, "00:00:01,000 --> 00:00:02,000", "chosen"))};
  subtitleImportDialog(s);
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, u"chosen");
  // An import through the dialog is not silent: success shows its one message.
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

}  // namespace
