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
  EXPECT_GT(field(caret, "x"), 0) << caret;  // where the painter drew the caret
}

TEST_F(ScriptRunner, MaskHandleDragAndEyedropperPick) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_STICKER=3", "KD_CUT_ZSEL=s:0", "KD_CUT_INSPTAB=2", "KD_CUT_MASK=1",
                 "KD_CUT_MSKDRAG=2,0,-40,4", "KD_CUT_EYEDROP=0,400,300"}),
            0);
  const std::vector<std::string> d = dump();
  // The rotation handle pulled 40 pixels up in four posted moves turned the mask.
  const std::string mask = lineOf(d, "mask[main][0]");
  EXPECT_TRUE(has(mask, "shape=1")) << mask;
  EXPECT_NE(field(mask, "rot"), 0) << mask;
  // The fill eyedropper was armed, the point lay on our window, and its colour became the fill.
  const std::string objects = lineOf(d, "objsr");
  EXPECT_TRUE(has(objects, "eyeStart=1") && has(objects, "eyeOwn=1") && has(objects, "eyeOn=0")) << objects;
  EXPECT_GE(field(objects, "fill"), 0) << objects;
  EXPECT_EQ(field(objects, "fill"), field(objects, "eyePick")) << objects;
  // The drag's preview renders were timed.
  const std::string cost = lineOf(d, "mcost");
  EXPECT_GE(field(cost, "dragN"), 1) << cost;
  EXPECT_GE(field(cost, "dragMaxUs"), field(cost, "dragAvgUs")) << cost;
  EXPECT_GT(field(cost, "dragAvgUs"), 0) << cost;
}

TEST_F(ScriptRunner, TrimHandlesAndTheSplitterDrag) {
  // The timeline starts at x 150 with 90 pixels a second. A handle is pressed at its centre, 4
  // pixels inside the edge, and the edge moves by the pointer's travel to x 240.
  // The caption bar of "Hello" ends at 2 s; the splitter above the timeline goes to y 400; then a
  // click on the overlay item 0 of track 0 selects it.
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TEXT=Hello", "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:500:1000:Hi",
                 "KD_CUT_TXTHAND=1,240", "KD_CUT_TLDRAG=400", "KD_CUT_OVCLICK=0:0"}),
            0);
  std::vector<std::string> d = dump();
  EXPECT_NEAR(field(lineOf(d, "text[0]"), "endMs"), 1055, 12) << lineOf(d, "text[0]");
  const std::string layout = lineOf(d, "layout ");
  EXPECT_EQ(field(layout, "tlH"), 370) << layout;  // the timeline reaches down to y 770
  EXPECT_EQ(field(layout, "miss"), 0) << layout;
  EXPECT_TRUE(has(lineOf(d, "split "), "selov=0,0")) << lineOf(d, "split ");

  // The selected overlay text runs from 0.5 s to 1.5 s: its start follows the left handle.
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:500:1000:Hi", "KD_CUT_SELOV=0:0",
                 "KD_CUT_OVHAND=0,240"}),
            0);
  d = dump();
  const std::string item = lineOf(d, "oclip[0][0]");
  EXPECT_NEAR(field(item, "startMs"), 955, 12) << item;
  EXPECT_NEAR(field(item, "startMs") + field(item, "durMs"), 1500, 2) << item;  // its end stays
  EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 0);
}

TEST_F(ScriptRunner, OverlaySelectionDecidesWhatCtrlBSplits) {
  // The seek to 1 s selects the main clip; a valid overlay selection takes its place.
  struct Case {
    const char* select;
    bool undoAfter;
    int clips, items;
  };
  for (const Case& c : {Case{"0:0x", false, 1, 2}, Case{"0:0", true, 1, 1}, Case{"9:0", false, 2, 1}}) {
    SCOPED_TRACE(c.select);
    std::vector<std::string> switches = {openArg(), dumpArg(), "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:500:1000:Hi",
                                         "KD_CUT_SEEKMS=1000", std::string("KD_CUT_OVSELECT=") + c.select,
                                         "KD_CUT_CTRLB=1"};
    if (c.undoAfter) switches.push_back("KD_CUT_CTRLZAFTER=1");
    ASSERT_EQ(run(switches), 0);
    const std::vector<std::string> d = dump();
    EXPECT_TRUE(has(d.front(), "clips=" + std::to_string(c.clips))) << d.front();
    EXPECT_TRUE(has(lineOf(d, "ovtrk[0]"), "n=" + std::to_string(c.items))) << lineOf(d, "ovtrk[0]");
  }
}

// ---- inspector, export-setting and media-job steps ----

TEST_F(ScriptRunner, InspectorPanelsExportChoicesAndClipJobs) {
  const fs::path tone = fixtures::make("late-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_FREEZECHK=1", "KD_CUT_MASKWH=3000,5", "KD_CUT_MSKBTN=103",
                 "KD_CUT_MSKBTN2=99,5", "KD_CUT_MSKSLIDE=0,30", "KD_CUT_BASIC=uni;nosuch;align4",
                 "KD_CUT_KEY=300,,,150", "KD_CUT_EXPSET=9,9,9,9,99999,9", "KD_CUT_ANIM=9,9,9,20000",
                 "KD_CUT_DELSEL=0", "KD_CUT_REV=1", "KD_CUT_DETACH=1", "KD_CUT_WAVEWAIT=0",
                 "KD_CUT_WAVEBENCH=" + tone.string()}),
            0);
  const std::vector<std::string> d = dump();
  // Outside the mask tab the check changes nothing: three equal hashes.
  EXPECT_TRUE(has(lineOf(d, "freezechk"), "same=1")) << lineOf(d, "freezechk");
  // Width and height clamped, the size the smaller; chip 3 pressed once; the feather slider at 30 %.
  const std::string mask = lineOf(d, "mask[main][0]");
  EXPECT_TRUE(has(mask, "shape=3") && has(mask, "w=2000") && has(mask, "h=10") && has(mask, "size=10") &&
              has(mask, "feath=30"))
      << mask;
  // Mask control 99 does not exist (one miss, its four repetitions dropped); "nosuch" is no basic
  // control (one miss); "uni" turned uniform scaling off.
  EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 2) << lineOf(d, "layout ");
  EXPECT_TRUE(has(lineOf(d, "[0] asset"), "uni=0")) << lineOf(d, "[0] asset");
  EXPECT_EQ(lineOf(d, "ckey[main][0]"), "ckey[main][0] r=255 g=255 b=0 sim=100 shadow=20");
  EXPECT_EQ(lineOf(d, "canim[main][0]"), "canim[main][0] in=7 out=7 combo=5 inMs=10000 outMs=500");
  const std::string spec = lineOf(d, "expspec "), spec2 = lineOf(d, "expspec2");
  EXPECT_TRUE(has(spec, "res=5") && has(spec, "br=3") && has(spec, "fps=5") && has(spec, "aud=1")) << spec;
  EXPECT_TRUE(has(spec2, "kbps=40000") && has(spec2, "cbr=1")) << spec2;
  // "0" is no delete request; the clip is reversed and its sound went to a track of its own, reversed
  // as the clip was.
  EXPECT_TRUE(has(d.front(), "clips=1") && has(d.front(), "delReq=0")) << d.front();
  EXPECT_EQ(lineOf(d, "detach ").rfind("detach ok=1", 0), 0u) << lineOf(d, "detach ");
  EXPECT_TRUE(has(lineOf(d, "oclip[0][0]"), "kind=3") && has(lineOf(d, "oclip[0][0]"), "rev=1"))
      << lineOf(d, "oclip[0][0]");
  EXPECT_TRUE(has(lineOf(d, "wave2"), "waitTimeout=1")) << lineOf(d, "wave2");
  const std::string bench = lineOf(d, "wavebench");
  EXPECT_TRUE(has(bench, "ok=1") && has(bench, "partial=0")) << bench;
  EXPECT_GT(field(bench, "bins"), 0) << bench;
}

TEST_F(ScriptRunner, FreezeCheckOnTheMaskTabAndTheExportDialog) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_INSPTAB=2", "KD_CUT_SELCLIP=0", "KD_CUT_MASK=3", "KD_CUT_FREEZECHK=1",
                 "KD_CUT_EXPDLG=close"}),
            0);
  const std::vector<std::string> d = dump();
  // Feather below 50 became 60 and the centre moved down by 0.05; the cached source pictures stayed.
  const std::string mask = lineOf(d, "mask[main][0]");
  EXPECT_TRUE(has(mask, "feath=60") && has(mask, "ny=550")) << mask;
  EXPECT_TRUE(has(lineOf(d, "freezechk"), "same=1")) << lineOf(d, "freezechk");
  // The settings window was closed by its own timer and the command returned.
  EXPECT_EQ(lineOf(d, "expdlg"), "expdlg returned=1");
}

TEST_F(ScriptRunner, SoundOnlyExportEndsTheRunWithItsOwnLine) {
  const fs::path sound = home / "sound.m4a", video = home / "video.mp4";
  // The run stops after the step: no export, no quit; the harness ends the program.
  ASSERT_TRUE(runUntil({openArg(), dumpArg(), "KD_CUT_AUDIOEXP=" + sound.string(), "KD_CUT_EXPORT=" + video.string(),
                        "KD_CUT_QUIT=1"},
                       home / "d.txt", "audioexp"));
  EXPECT_EQ(dump(), std::vector<std::string>{"audioexp ok=1 err="});
  EXPECT_EQ(fixtures::probeValue(sound, "a", "codec_name"), "aac");
  EXPECT_FALSE(fs::exists(video));
}

// ---- text-styling, history, view, selection and toolbar steps ----

TEST_F(ScriptRunner, TextStylingCropAndViewSteps) {
  const fs::path saved = home / "styled.kdcut";
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TEXT=Hello", "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:0:5000:Hi",
                 "KD_CUT_STICKER=3", "KD_CUT_ZSEL=s:0", "KD_CUT_CROP=100,0,900", "KD_CUT_TXTBUB=7,9",
                 "KD_CUT_TXTANIM=2,300", "KD_CUT_TXTROT=-200", "KD_CUT_TXTOUT=9", "KD_CUT_SAVE=" + saved.string(),
                 "KD_CUT_LEFTSCROLL=999999", "KD_CUT_SHOWRECT=nosuch", "KD_CUT_OVHIDE=1", "KD_CUT_DESELECT=1",
                 "KD_CUT_TBNARROW=600", "KD_CUT_PLAY=1"}),
            0);
  // The saved project holds the crop (right edge given, bottom at its default) and, for the main
  // text and the overlay text alike: outline 6, rotation -180, entrance 2 of 300 ms, exit 0 of
  // 500 ms, no bubble (7 is none) and tail 1 (9 is none). Project lines end in CR LF.
  const std::vector<std::string> project = linesOf(saved);
  EXPECT_EQ(lineOf(project, "ccrop"), "ccrop\t0\t0\t0\t100\t0\t900\t1000\r");
  EXPECT_EQ(lineOf(project, "txtx\t0"), "txtx\t0\t0\t0\t6\t-180\t2\t300\t0\t500\t0\t1\r");
  EXPECT_EQ(lineOf(project, "txtx\t1"), "txtx\t1\t0\t0\t6\t-180\t2\t300\t0\t500\t0\t1\r");

  const std::vector<std::string> d = dump();
  const std::string left = lineOf(d, "pane left");
  EXPECT_EQ(field(left, "scroll"), field(left, "max")) << left;
  EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 1);  // SHOWRECT's unknown name
  EXPECT_TRUE(has(lineOf(d, "track[0]"), "visible=0")) << lineOf(d, "track[0]");
  // The selections are cleared, the sticker picked on the preview stays selected.
  EXPECT_TRUE(has(d.front(), "selClip=-1")) << d.front();
  EXPECT_TRUE(has(lineOf(d, "prevobj"), "selkind=1")) << lineOf(d, "prevobj");
  EXPECT_LE(field(d.front(), "client"), 600) << d.front();
  EXPECT_TRUE(has(lineOf(d, "play "), "playing=1")) << lineOf(d, "play ");
}

TEST_F(ScriptRunner, HistoryToolRowAndMouseTrims) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_SPLIT=500", "KD_CUT_UNDO=5", "KD_CUT_REDO=1", "KD_CUT_SEEKMS=1200",
                 "KD_CUT_CUTBTN=0;0", "KD_CUT_TRIMX=0,1,1", "KD_CUT_TAB=5"}),
            0);
  const std::vector<std::string> d = dump();
  // The dump lists the tool row the split was pressed on, by command id, and the Filters tab
  // shown in the last paint rendered its sample picture.
  EXPECT_EQ(lineOf(d, "cutbtn"), "cutbtn n=14");
  const std::string split = lineOf(d, "tbsplit=");
  ASSERT_FALSE(split.empty());
  EXPECT_EQ(lineOf(d, "cutb[0]"), "cutb[0] id=0 l=" + [&] {
    std::string r = split.substr(8);
    for (const char* name : {" t=", " r=", " b="}) r.replace(r.find(','), 1, name);
    return r;
  }());
  const std::string deleteButton = lineOf(d, "cutb[3]");
  EXPECT_EQ(deleteButton.rfind("cutb[3] id=3 ", 0), 0u) << deleteButton;
  const std::string card = lineOf(d, "filtcard");
  EXPECT_EQ(card.rfind("filtcard now=1 hash=", 0), 0u) << card;
  EXPECT_NE(card, "filtcard now=1 hash=00000000");
  // Undo past the one split, redo it; the tool row's split pressed twice at 1.2 s cuts once.
  EXPECT_TRUE(has(d.front(), "clips=3")) << d.front();
  EXPECT_TRUE(has(lineOf(d, "[1] asset"), "srcIn=500") && has(lineOf(d, "[1] asset"), "srcOut=1200"));
  // Clip 0's end dragged to x = 1 keeps its shortest length.
  EXPECT_TRUE(has(lineOf(d, "[0] asset"), "srcOut=100")) << lineOf(d, "[0] asset");
  EXPECT_TRUE(has(lineOf(d, "prevobj"), "redo=0")) << lineOf(d, "prevobj");

  // The row listed as command 3 is the delete button: a click at its centre, as a user makes it,
  // deletes the selected (only) clip.
  const int x = (field(deleteButton, "l") + field(deleteButton, "r")) / 2;
  const int y = (field(deleteButton, "t") + field(deleteButton, "b")) / 2;
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_SELCLIP=0",
                 "KD_CUT_LATECLICK=" + std::to_string(x) + "," + std::to_string(y)}),
            0);
  const std::vector<std::string> clicked = dump();
  ASSERT_FALSE(clicked.empty());
  EXPECT_TRUE(has(clicked.front(), "clips=0")) << clicked.front() << "\nclicked " << x << "," << y << " on "
                                                 << deleteButton;
}

TEST_F(ScriptRunner, SnapTestHoldsTheTrimOnTheCutOnlyWithSnapping) {
  struct Case {
    const char* word;
    bool snapped;
  };
  for (const Case& c : {Case{"snaptest1", true}, Case{"snaptest0", false}}) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_SEEKMS=1000", std::string("KD_CUT_TBCLICK=") + c.word}), 0);
    const std::vector<std::string> d = dump();
    const std::string snap = lineOf(d, "snapchk");
    EXPECT_TRUE(has(snap, "bndMs=1000") && has(snap, "offPx=4")) << snap;
    // 4 pixels at 90 pixels a second are 44 ms past the cut.
    EXPECT_EQ(field(snap, "srcInMs"), c.snapped ? 1000 : 1044) << snap;
    EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 1);  // no control has the word as its name
  }
}

TEST_F(ScriptRunner, SeekBeyondTheEndStopsAtTheMainTrack) {
  ASSERT_EQ(run({openArg(), dumpArg(), "KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:0:5000:Hi", "KD_CUT_SEEKMS=999999"}), 0);
  const std::string play = lineOf(dump(), "play ");
  EXPECT_TRUE(has(play, "playheadMs=2000") && has(play, "projDurMs=5000")) << play;
}

}  // namespace
