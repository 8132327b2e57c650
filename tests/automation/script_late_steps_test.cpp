// The start-up script runner's later steps in the built program, driven by KD_CUT_ switches: the
// mask and gesture steps, the inspector, export-setting and media-job steps, and the styling, view
// and toolbar steps. Each run's state dump shows what the real editor commands and the window's own
// input handling made of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The number after "name=" in a dump line; INT32_MIN when the field is missing.
int field(const std::string& line, const std::string& name) {
  const size_t at = (" " + line).find(" " + name + "=");
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(line.substr(at + name.size() + 1));
}

std::string openArg() { return "KD_CUT_OPEN=" + fixtures::basicVideo().string(); }

// ---- mask, preview-object and timeline-gesture steps ----

TEST_F(ScriptRunner, MaskAndPreviewGesturesChangeTheSelectedObjectAndTheView) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_STICKER=3", "KD_CUT_ZSEL=s:0", "KD_CUT_MASK=4,500",
                 "KD_CUT_MASKPOS=250,-100", "KD_CUT_OBJDRAG=0,30,0,1", "KD_CUT_OBJHANDLE=4,20,20,4",
                 "KD_CUT_WHEEL=3,8", "KD_CUT_CTRLZ=x", "KD_CUT_TIPHOVER=0"}),
            0);
  const std::vector<std::string> d = dump();
  // A rectangle mask: its width from the size, the centre unclamped.
  EXPECT_EQ(lineOf(d, "mask[main][0]"),
            "mask[main][0] shape=4 nx=250 ny=-100 size=500 rot=0 feath=0 inv=0 w=800 h=500 round=0 uni=1");
  // The drag moved the sticker right on the preview; its corner handle made it larger.
  const std::string sticker = lineOf(d, "oclip[0][0]");
  EXPECT_GT(field(sticker, "nxMilli"), 500) << sticker;
  EXPECT_EQ(field(sticker, "nyMilli"), 500) << sticker;
  EXPECT_GT(field(sticker, "size"), 220) << sticker;
  // Three Ctrl+wheel notches zoomed the timeline in by 1.25 each.
  EXPECT_EQ(field(lineOf(d, "cut70"), "ppsx100"), 17578) << lineOf(d, "cut70");
  // "x" sends no undo key but still marks the step; the tooltip target 0 is hovered.
  const std::string objects = lineOf(d, "prevobj");
  EXPECT_TRUE(has(objects, "ctrlz=1") && has(objects, "selkind=1")) << objects;
  EXPECT_EQ(field(lineOf(d, "tips "), "hover"), 0) << lineOf(d, "tips ");
  EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 0);
}

TEST_F(ScriptRunner, TimelineClicksCountMissesAndARightClickOpensTheClipMenu) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TLCLICK=nowhere", "KD_CUT_RCLICK=main", "KD_CUT_TXTMOVE=40"}), 0);
  const std::string line = lineOf(dump(), "cut70");
  // An unknown word still moves the playhead to 1.2 s; it and the missing caption bar are misses.
  EXPECT_EQ(field(line, "playms"), 1200) << line;
  EXPECT_EQ(field(line, "miss"), 2) << line;
  // The clip's context menu was open when the menu closer fired.
  EXPECT_EQ(field(line, "mnopen"), 1) << line;
  EXPECT_GT(field(line, "mnitems"), 3) << line;
}

TEST_F(ScriptRunner, ItemEdgeDragAndCaretTyping) {
  // The left edge of an overlay text at 1 s dragged 25 pixels to the left starts it earlier.
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:1000:0:Hi", "KD_CUT_OVEDGE=L-25"}), 0);
  const std::string item = lineOf(dump(), "oclip[0][0]");
  EXPECT_LT(field(item, "startMs"), 1000) << item;
  EXPECT_GT(field(item, "durMs"), 3000) << item;

  // Home, two steps right, then "XY" typed into the new text "Hello".
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TEXT=Hello", "KD_CUT_CARET=2:XY"}), 0);
  const std::string caret = lineOf(dump(), "caret");
  EXPECT_TRUE(has(caret, "pos=4") && has(caret, "len=7") && has(caret, "editing=1")) << caret;
}

}  // namespace
