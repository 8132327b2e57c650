/*
 * Feeds hand-written project texts to the parser and checks the records it fills in, above all for
 * short lines, values out of range, odd line orders and numbers too large for their field. The
 * large table pairs each text with a function that inspects the loaded project, and one loop runs
 * them. Smaller tests cover the old colour palette, the header check that comes before any
 * reading, and the integer parser. Source times and fixed lengths are written in ticks, other
 * times in milliseconds, and many fractions in thousandths.
 */
#include <gtest/gtest.h>

#include <functional>

#include "project/lengths.h"
#include "project/project_file.h"

namespace {

// The header and both markers a current file carries. Without kdcutsem the inversion of band masks
// is flipped on reading, and without kdcuttxt escapes in texts stay as written, so cases about
// older files spell out their own header.
constexpr char16_t kHead[] = u"KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\n";

// The parser's verdict is dropped here. A text that is refused shows up as an empty project, which
// the size checks and at() calls in the cases then catch.
LoadedProject read(std::u16string_view text, bool oldColours = false) {
  LoadedProject p;
  parseProjectText(text, oldColours, p);
  return p;
}

// A clip line of n clip fields: asset 0, in 0, out 1000, speed 1000, then field k holds `fill`.
std::u16string clipLine(const char16_t* key, int n, std::u16string_view prefix = u"", const char16_t* fill = u"5") {
  std::u16string line = key;
  // The prefix brings its own leading tab and sits before the clip fields: "\t3\t-20" puts an
  // overlay clip on track 3 with start -20.
  line += prefix;
  const char16_t* first[] = {u"0", u"0", u"1000", u"1000"};
  for (int k = 1; k <= n; ++k) {
    line += u"\t";
    line += k <= 4 ? first[k - 1] : fill;
  }
  return line + u"\r\n";
}

// The check returns void because the ASSERT macros need that. A failed one leaves only its own
// check, and the loop goes on to the next case.
struct ReaderCase {
  const char* name;
  std::u16string text;
  std::function<void(const LoadedProject&)> check;
};

TEST(ProjectFileReader, HandMadeFiles) {
  const std::u16string h = kHead;
  const ReaderCase cases[] = {
      {"LF line ends read like CR LF",
       u"KDCUT\tv2\nasset\t0\t/a\ntext\t500\t500\t54\t0\t0\t-1\tx\n",
       [](const LoadedProject& p) {
         // The asset and text lines end in a bare LF, and no stray character may stick to the last
         // field of either.
         ASSERT_EQ(p.assetPaths.size(), 1u);
         EXPECT_EQ(p.assetPaths[0], u"/a");
         ASSERT_EQ(p.texts.size(), 1u);
         EXPECT_EQ(p.texts[0].text, u"x");
       }},
      {"a CR left in a path or a track name reads as a space, so the project saves again",
       h + u"asset\t0\t/a\r\r\nasset\t1\t/b\rc\r\ntrack\t0\tT\rx\t0\t1\t0\r\n",
       [](const LoadedProject& p) {
         // Only the CR directly before the LF belongs to the line end; the one before it is part
         // of the path and becomes a space.
         EXPECT_EQ(p.assetPaths, (std::vector<std::u16string>{u"/a ", u"/b c"}));
         ASSERT_EQ(p.tracks.size(), 1u);
         EXPECT_EQ(p.tracks[0].name, u"T x");
         EXPECT_FALSE(writeProjectText(p.assetPaths, p.clips, p.tracks, p.texts).empty());
       }},
      {"byte-order mark before the header changes nothing", u"\uFEFF" + h + u"asset\t0\t/a\r\n",
       [](const LoadedProject& p) { EXPECT_EQ(p.assetPaths.size(), 1u); }},
      {"legacy asset line, replaced by an indexed one, bad indices dropped",
       h + u"asset\t/old\r\nasset\t0\t/new\r\nasset\t4097\t/x\r\nasset\t-1\t/y\r\nasset\t5\t/five\r\n",
       [](const LoadedProject& p) {
         // The line without an index fills slot 0 until the indexed line replaces it. Index 5 then
         // stretches the list to six, with empty paths in the gap, while 4097 and -1 add nothing.
         ASSERT_EQ(p.assetPaths.size(), 6u);
         EXPECT_EQ(p.assetPaths[0], u"/new");
         EXPECT_EQ(p.assetPaths[3], u"");
         EXPECT_EQ(p.assetPaths[5], u"/five");
       }},
      {"short clip line keeps defaults; out-of-range speed resets to 1", h + u"clip\t2\t10\t20\t9000\r\n",
       [](const LoadedProject& p) {
         ASSERT_EQ(p.clips.size(), 1u);
         // Comparing with a default clip covers all the fields the line leaves out. The speed of
         // 9000 thousandths is reset to 1, not held at the maximum of 8, and the source times 10
         // and 20 are taken as ticks.
         Clip expect;
         expect.asset = 2;
         expect.srcIn = 10;
         expect.srcOut = 20;
         EXPECT_EQ(p.clips[0], expect);
       }},
      {"13 clip fields read the transition but not the transform", h + clipLine(u"clip", 13, u"", u"3") + clipLine(u"clip", 13),
       [](const LoadedProject& p) {
         const Clip& c = p.clips.at(0);
         // How many fields a line has decides which groups are read. Thirteen end with the
         // transition length and type; the length is in milliseconds and the volume in
         // thousandths, so 3 gives 0.003.
         EXPECT_EQ(c.transitionLength, 3 * kTicksPerMs);
         EXPECT_EQ(c.transitionType, 3);
         EXPECT_EQ(c.panX, 0.0);
         EXPECT_EQ(c.volume, 0.003);
         EXPECT_EQ(c.filter, 3);
         EXPECT_EQ(p.clips.at(1).transitionType, 0);  // type 5 is out of range: type and length reset
         EXPECT_EQ(p.clips.at(1).transitionLength, 0);
       }},
      {"18 clip fields read the transform but not the last adjustments", h + clipLine(u"clip", 18, u"", u"3"),
       [](const LoadedProject& p) {
         const Clip& c = p.clips.at(0);
         EXPECT_EQ(c.transitionType, 3);
         EXPECT_EQ(c.transitionLength, 3 * kTicksPerMs);
         EXPECT_EQ(c.rotation, 3);
         // With 18 fields the transform is read, and a scale that is too small goes back to 1.0
         // instead of being raised to the minimum. The pan of 0.003 is in range and stays.
         EXPECT_EQ(c.scale, 1.0);  // 0.003 is below 0.1
         EXPECT_DOUBLE_EQ(c.panX, 0.003);
         EXPECT_EQ(c.temperature, 0);
       }},
      {"rotation brought into 0..359 and clamps of every clip field",
       h + u"clip\t0\t0\t1\t1000\t2001\t-5\t-5\t-101\t101\t0\t6\t-1\t2\t4001\t2001\t-2001\t-370\t1001\t11\t-101\t101\t0\t0\t-1\t101\t50\r\n",
       [](const LoadedProject& p) {
         const Clip& c = p.clips.at(0);
         // Two rules meet in this line. Volume, scale and pan return to their neutral value when
         // out of range, so volume 2001 gives 1.0 and not 2.0. Brightness, contrast and the later
         // adjustments are held at the nearest limit, so -101 gives -100.
         EXPECT_EQ(c.volume, 1.0);
         EXPECT_EQ(c.fadeIn, 0);
         EXPECT_EQ(c.brightness, -100);
         EXPECT_EQ(c.contrast, 100);
         EXPECT_EQ(c.filter, 0);
         EXPECT_EQ(c.transitionLength, 0);
         EXPECT_EQ(c.transitionType, 2);
         EXPECT_EQ(c.scale, 1.0);
         EXPECT_EQ(c.panX, 0.0);
         EXPECT_EQ(c.panY, 0.0);
         // -370 plus two full turns is 350.
         EXPECT_EQ(c.rotation, 350);
         EXPECT_EQ(c.opacity, 1.0);
         EXPECT_EQ(c.blendMode, 0);
         EXPECT_EQ(c.temperature, -100);
         EXPECT_EQ(c.sharpen, 0);
         EXPECT_EQ(c.vignette, 100);
         EXPECT_EQ(c.grain, 50);
       }},
      {"an item on track 3 creates the tracks before it",
       h + u"track\t0\tA\t1\t0\t1\r\n" + clipLine(u"oclip", 4, u"\t3\t-20") + u"track\t17\tX\t0\t1\t0\r\ntrack\t-1\tY\t0\t1\t0\r\n",
       [](const LoadedProject& p) {
         // The item on track 3 forces four tracks, and the unnamed ones keep their defaults. The
         // track lines for 17 and -1 add none.
         ASSERT_EQ(p.tracks.size(), 4u);
         EXPECT_EQ(p.tracks[0].name, u"A");
         // The three flags after the name are locked, visible and muted, in that order.
         EXPECT_TRUE(p.tracks[0].locked);
         EXPECT_FALSE(p.tracks[0].visible);
         EXPECT_TRUE(p.tracks[0].muted);
         EXPECT_EQ(p.tracks[2], OverlayTrack{});
         ASSERT_EQ(p.tracks[3].items.size(), 1u);
         EXPECT_EQ(p.tracks[3].items[0].start, 0);  // negative start held at 0
       }},
      {"short sticker line gets every later default",
       h + u"ostk\t0\t0\t0\t9\t-1\t9000\t-9000\t1\t999\t5000\t700000\t-1\t-5\t2000\r\n",
       [](const LoadedProject& p) {
         const OverlayItem& i = p.tracks.at(0).items.at(0);
         EXPECT_EQ(i.kind, kItemSticker);
         // A length of 0 is raised to one millisecond, so the item still covers some time.
         EXPECT_EQ(i.length, kTicksPerMs);
         const StickerSpec& s = i.sticker;
         EXPECT_EQ(s.shape, 7);
         EXPECT_EQ(s.colour, 0);
         // Position is in thousandths and its range is not symmetric: 9000 is held at 3.0 and
         // -9000 at -2.0.
         EXPECT_EQ(s.x, 3.0);
         EXPECT_EQ(s.y, -2.0);
         EXPECT_EQ(s.size, 16);
         // Sticker rotation is clamped, unlike clip rotation, which wraps: 999 becomes 180, not
         // 279.
         EXPECT_EQ(s.rotation, 180);
         EXPECT_EQ(s.opacity, 1000);
         EXPECT_EQ(s.fadeIn, 600000 * kTicksPerMs);
         EXPECT_EQ(s.fadeOut, 0);
         // A negative uid becomes 0, and the counter for new stickers still starts at 1.
         EXPECT_EQ(s.uid, 0);
         EXPECT_EQ(s.stackOrder, 1000);
         // The line stops after the stack order, so everything from here on is a default.
         EXPECT_TRUE(s.elementId.empty());
         EXPECT_EQ(s.elementIndex, -1);
         EXPECT_EQ(s.tint, -1);
         EXPECT_EQ(s.heightPerMille, 1000);
         EXPECT_EQ(s.fillColour, -1);
         EXPECT_EQ(s.lineColour, -1);
         EXPECT_EQ(p.nextStickerUid, 1);
       }},
      {"element ids outside the allowed alphabet are dropped",
       h + u"ostk\t0\t0\t0\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t8\t0\tStar\r\n" +
           u"ostk\t0\t0\t0\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t9\t0\ta b\r\n" +
           u"ostk\t0\t0\t0\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t9\t0\t" + std::u16string(49, u'a') + u"\r\n" +
           u"ostk\t0\t0\t0\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t9\t0\tok-1\r\n",
       [](const LoadedProject& p) {
         const auto& items = p.tracks.at(0).items;
         // A bad id drops only the id and not the sticker. The capital in "Star", the space in "a
         // b" and the length of 49 letters are each enough.
         ASSERT_EQ(items.size(), 4u);
         EXPECT_TRUE(items[0].sticker.elementId.empty());
         EXPECT_TRUE(items[1].sticker.elementId.empty());
         EXPECT_TRUE(items[2].sticker.elementId.empty());
         EXPECT_EQ(items[3].sticker.elementId, u"ok-1");
         // One more than the highest uid read, 9, so a sticker added later cannot share a uid with
         // a loaded one.
         EXPECT_EQ(p.nextStickerUid, 10);
       }},
      {"text with open end, with nine fields, and colour of the old palette",
       h + u"text\t1\t2\t5\t7\t100\t-1\tnine\textra\r\ntext\t0\t0\t500\t9\t0\t3\t4\t5\tten\r\n",
       [](const LoadedProject& p) {
         ASSERT_EQ(p.texts.size(), 2u);
         EXPECT_EQ(p.texts[0].end, kOpenEnd);
         // The number of fields decides where the text is. Counting the key, nine fields have no
         // fades, the text is the eighth and the rest is ignored; ten fields put two fades before
         // it.
         EXPECT_EQ(p.texts[0].text, u"nine");
         EXPECT_EQ(p.texts[0].fadeIn, 0);
         EXPECT_EQ(p.texts[0].size, 12);
         EXPECT_EQ(p.texts[0].colour, 7);
         EXPECT_EQ(p.texts[1].size, 200);
         EXPECT_EQ(p.texts[1].end, 3 * kTicksPerMs);
         EXPECT_EQ(p.texts[1].fadeOut, 5 * kTicksPerMs);
         EXPECT_EQ(p.texts[1].text, u"ten");
       }},
      {"mask without the semantics marker: band masks flip, others do not",
       u"KDCUT\tv2\r\n" + clipLine(u"clip", 4) + clipLine(u"clip", 4) +
           u"cmask\t0\t0\t0\t1\t500\t500\t600\t0\t0\t0\r\ncmask\t0\t0\t1\t2\t500\t500\t600\t0\t0\t0\r\n",
       [](const LoadedProject& p) {
         // Both masks are written with inversion 0. Without the marker, shape 1 is read as
         // inverted and shape 2 is left as written.
         EXPECT_EQ(p.clips.at(0).maskInvert, 1);
         EXPECT_EQ(p.clips.at(1).maskInvert, 0);
       }},
      {"mask with the marker keeps its inversion", h + clipLine(u"clip", 4) + u"cmask\t0\t0\t0\t1\t500\t500\t600\t0\t0\t0\r\n",
       [](const LoadedProject& p) { EXPECT_EQ(p.clips.at(0).maskInvert, 0); }},
      {"text escapes only with the text marker",
       u"KDCUT\tv2\r\ntext\t0\t0\t54\t0\t0\t-1\ta\\nb\r\n",
       [](const LoadedProject& p) { EXPECT_EQ(p.texts.at(0).text, u"a\\nb"); }},
      {"fixed length brought into 0.1..30 s",
       h + clipLine(u"clip", 4) + clipLine(u"clip", 4) + u"cflip\t0\t0\t0\t7\t5\r\ncflip\t0\t0\t1\t0\t400000000\r\n",
       [](const LoadedProject& p) {
         // The length is in ticks: 5 is raised to 0.1 s, and 400,000,000, which is 40 s, is cut to
         // 30 s.
         EXPECT_EQ(p.clips.at(0).fixedDuration, 1'000'000);
         EXPECT_EQ(p.clips.at(0).flip, 1);
         EXPECT_EQ(p.clips.at(1).fixedDuration, 300'000'000);
       }},
      {"mask sizes apply after the mask, whatever the line order",
       h + clipLine(u"clip", 4) + clipLine(u"clip", 4) + u"cmsk2\t0\t0\t1\t1200\t300\t50\r\n" +
           u"cmask\t0\t0\t0\t4\t500\t500\t600\t0\t0\t0\r\ncmask\t0\t0\t1\t4\t500\t500\t600\t0\t0\t0\r\n",
       [](const LoadedProject& p) {
         const Clip& a = p.clips.at(0);
         // Without a size line the width follows from the mask size: 600 × 1.6 = 960.
         EXPECT_EQ(a.maskWidth, 960);
         EXPECT_EQ(a.maskHeight, 600);
         EXPECT_EQ(a.maskSize, 600);
         const Clip& b = p.clips.at(1);
         // This clip's size line comes before its mask line. Applied in file order, the mask would
         // overwrite it with 960 by 600.
         EXPECT_EQ(b.maskWidth, 1200);
         EXPECT_EQ(b.maskHeight, 300);
         EXPECT_EQ(b.maskSize, 300);
         EXPECT_EQ(b.maskRound, 50);
       }},
      {"layer orders: kind 2 dropped, media items unchanged, text and sticker set",
       h + clipLine(u"oclip", 4, u"\t0\t0") + u"otext\t0\t0\t1000\t500\t500\t54\t0\t0\t0\tt\r\n" +
           u"ostk\t0\t0\t1000\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t1\t0\r\n" + u"text\t0\t0\t54\t0\t0\t-1\tm\r\n" +
           u"zord\t1\t0\t0\t5\r\nzord\t1\t0\t1\t6\r\nzord\t1\t0\t2\t7\r\nzord\t2\t0\t0\t8\r\nzord\t0\t0\t0\t-200000\r\n",
       [](const LoadedProject& p) {
         const auto& items = p.tracks.at(0).items;
         // The three numbers before the order are the kind of place, the track and the index. Kind
         // 1 names an overlay item and kind 0 a main text, whose order of -200000 is held at
         // -100000.
         EXPECT_EQ(items.at(1).text.z, 6);
         EXPECT_EQ(items.at(2).sticker.z, 7);
         EXPECT_EQ(p.texts.at(0).z, -100000);
       }},
      {"keyframes sorted and clamped; extension lines naming nothing are skipped",
       h + clipLine(u"clip", 4) + u"ckf\t0\t0\t0\t2000\t60000\t0\t5\t-5\t2000\t400\r\n" +
           u"ckf\t0\t0\t0\t-10\t1000\t1000\t0\t0\t1000\t-400\r\nckf\t0\t0\t9\t0\t1000\t1000\t0\t0\t1000\t0\r\n" +
           u"ckf\t2\t0\t0\t0\t1000\t1000\t0\t0\t1000\t0\r\nccrop\t0\t0\t0\t-5\t-5\t1005\t1005\r\n",
       [](const LoadedProject& p) {
         const Clip& c = p.clips.at(0);
         // Two of the four key lines name no clip, one with index 9 and one with kind 2. The
         // others are sorted by time, so the second line comes first, its -10 ms held at 0.
         ASSERT_EQ(c.keyframes.size(), 2u);
         EXPECT_EQ(c.keyframes[0].time, 0);
         // Key rotation is held within a full turn either way instead of being wrapped, so -400
         // gives -360 and 400 gives 360.
         EXPECT_EQ(c.keyframes[0].rotation, -360);
         EXPECT_EQ(c.keyframes[1].time, 2000 * kTicksPerMs);
         EXPECT_EQ(c.keyframes[1].scale, 50.0);
         EXPECT_EQ(c.keyframes[1].scaleY, 0.01);
         EXPECT_EQ(c.keyframes[1].opacity, 1.0);
         EXPECT_EQ(c.keyframes[1].rotation, 360);
         EXPECT_EQ(c.cropLeft, 0);
         EXPECT_EQ(c.cropRight, 1000);
       }},
      // Far times are held to the largest time, so that a start plus a length never overflows; the
      // open end (-1) stays open.
      {"far text times and fades are held; -1 stays the open end",
       h + u"text\t0\t0\t54\t0\t99999999999999999999999\t-1\t-99999999999999999\t99999999999999999\tt\r\n" +
           u"text\t0\t0\t54\t0\t-99999999999999999\t99999999999999999\t0\t0\tu\r\n",
       [](const LoadedProject& p) {
         // The number is too long even for 64 bits. It is first held to the largest integer and
         // then to the largest time.
         EXPECT_EQ(p.texts.at(0).start, kLargestSwitchTime);
         EXPECT_EQ(p.texts.at(0).end, kOpenEnd);
         EXPECT_EQ(p.texts.at(0).fadeIn, 0);
         EXPECT_EQ(p.texts.at(0).fadeOut, kLargestSwitchTime);
         // A main text may start before zero, so a far negative start is held at the negative
         // limit, whereas overlay items are held at 0.
         EXPECT_EQ(p.texts.at(1).start, -kLargestSwitchTime);
         EXPECT_EQ(p.texts.at(1).end, kLargestSwitchTime);
       }},
      {"far overlay starts, lengths and source times are held",
       h + u"oclip\t0\t99999999999999999\t0\t-99999999999999999999\t99999999999999999999\t1000\t1000\t"
           u"99999999999999999\t99999999999999999\r\n" +
           u"otext\t0\t99999999999999999\t99999999999999999\t500\t500\t54\t0\t99999999999999999\t0\tt\r\n" +
           u"ostk\t0\t99999999999999999\t99999999999999999\t0\t0\t0\t0\t220\t0\t1000\t0\t0\t1\t0\r\n",
       [](const LoadedProject& p) {
         const auto& items = p.tracks.at(0).items;
         ASSERT_EQ(items.size(), 3u);
         for (const OverlayItem& item : items) {
           EXPECT_EQ(item.start, kLargestSwitchTime);
           // The source range runs from -L to L, so 2L is the widest span left after holding both
           // ends.
           EXPECT_LE(overlayItemDuration(item), 2 * kLargestSwitchTime);
         }
         EXPECT_EQ(items[0].clip.srcIn, -kLargestSwitchTime);
         EXPECT_EQ(items[0].clip.srcOut, kLargestSwitchTime);
         EXPECT_EQ(items[0].clip.fadeIn, kLargestSwitchTime);
         EXPECT_EQ(items[1].length, kLargestSwitchTime);
         EXPECT_EQ(items[1].text.fadeIn, kLargestSwitchTime);
         EXPECT_EQ(items[2].length, kLargestSwitchTime);
       }},
      {"far keyframe times and dissolve lengths are held; crop values on both sides",
       h + clipLine(u"clip", 13, u"", u"99999999999999999") + u"ckf\t0\t0\t0\t99999999999999999\t1000\t1000\t0\t0\t1000\t0\r\n" +
           u"ccrop\t0\t0\t0\t2147483648\t99999999999\t-2147483648\t-5\r\n",
       [](const LoadedProject& p) {
         const Clip& c = p.clips.at(0);
         EXPECT_EQ(c.keyframes.at(0).time, kLargestSwitchTime);
         EXPECT_EQ(c.transitionLength, 0);  // type 99999999999999999 is no dissolve
         EXPECT_EQ(c.fadeIn, kLargestSwitchTime);
         // 2147483648 is one past the largest 32-bit integer. Narrowed before the clamp it would
         // turn negative and give 0 instead of 1000.
         EXPECT_EQ(c.cropLeft, 1000);
         EXPECT_EQ(c.cropTop, 1000);
         EXPECT_EQ(c.cropRight, 0);
         EXPECT_EQ(c.cropBottom, 0);
       }},
  };
  for (const ReaderCase& c : cases) {
    // The checks are lambdas in one table, so a failure needs the case's name to be traced to its
    // text.
    SCOPED_TRACE(c.name);
    c.check(read(c.text));
  }
}

TEST(ProjectFileReader, OldColourPaletteHasFiveEntries) {
  const std::u16string text = std::u16string(kHead) + u"text\t0\t0\t54\t7\t0\t-1\tt\r\n";
  // Colour 7 lies outside the old palette and falls back to 0; read with the present palette it
  // stays 7.
  EXPECT_EQ(read(text, true).texts.at(0).colour, 0);
  EXPECT_EQ(read(text, false).texts.at(0).colour, 7);
}

TEST(ProjectFileReader, HeaderDecidesWhetherAnythingIsRead) {
  struct Case {
    const char16_t* text;
    ProjectFormat format;
  };
  // Versions 1 and 2 are read. The key with another version, or with none, counts as newer, and a
  // text without the key is no project.
  const Case cases[] = {
      {u"KDCUT\tv2\r\nasset\t0\t/a\r\n", ProjectFormat::Known},
      {u"KDCUT\tv1\nasset\t/a\n", ProjectFormat::Known},
      {u"KDCUT\tv3\r\nasset\t0\t/a\r\n", ProjectFormat::NewerVersion},
      {u"KDCUT\r\nasset\t0\t/a\r\n", ProjectFormat::NewerVersion},
      {u"asset\t0\t/a\r\n", ProjectFormat::NotAProject},
      {u"", ProjectFormat::NotAProject},
  };
  for (const Case& c : cases) {
    LoadedProject p;
    EXPECT_EQ(parseProjectText(c.text, false, p), c.format);
    // The one asset line is loaded only under a known header; otherwise the project stays empty.
    EXPECT_EQ(p.assetPaths.size(), c.format == ProjectFormat::Known ? 1u : 0u);
  }
}

TEST(ProjectFileReader, ParseIntW) {
  struct Case {
    const char16_t* text;
    int64_t value;
  };
  // Reading takes an optional minus and then digits up to the first other character, so "12x3"
  // gives 12, while a leading space or plus gives 0. Values beyond 64 bits are held at the nearest
  // limit instead of wrapping.
  const Case cases[] = {{u"", 0},        {u"-", 0},  {u"12x3", 12}, {u" 5", 0}, {u"-42", -42},
                        {u"+5", 0},      {u"9223372036854775807", INT64_MAX},
                        {u"9223372036854775808", INT64_MAX}, {u"-9223372036854775808", INT64_MIN},
                        {u"-99999999999999999999", INT64_MIN}};
  for (const Case& c : cases) EXPECT_EQ(parseIntW(c.text), c.value) << std::string(c.text, c.text + 3);
}

}  // namespace
