/*
 * Pins the text form of a project from two sides: exact expected strings for what the writer puts
 * out, and write, parse, write again for what the parser gets back. The writer tests build tiny
 * projects so that one changed field explains one changed line. The round-trip and line-order
 * tests share RichProject, whose values survive scaling to whole thousandths and milliseconds, so
 * that structs can be compared with plain equality. Each test builds its own data and parses into
 * a fresh LoadedProject, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "project/project_file.h"

namespace {

// Widens char by char without decoding, so the argument must be plain ASCII; a UTF-8 sequence
// would turn into several wrong code units.
std::u16string u(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Sets just the asset and the source end, so that each other field keeps its default and an
// expected string shows those defaults.
Clip videoClip(int32_t asset, int64_t out) {
  Clip c;
  c.asset = asset;
  c.srcOut = out;
  return c;
}

// A project touching every record kind and every extension line, with values the file holds
// exactly (thousandths, milliseconds).
struct RichProject {
  // The empty third path checks that an asset without a path still gets its line and keeps its
  // index.
  std::vector<std::u16string> paths{u"/media/a b.mp4", u"/media/\uD55C\uAE00.png", u""};
  std::vector<Clip> clips;
  std::vector<OverlayTrack> tracks;
  std::vector<TextItem> texts;

  RichProject() {
    Clip a = videoClip(0, 50'000'000);
    a.srcIn = 1234567;  // source points keep ticks
    a.speed = 1.5;
    a.volume = 0.25;
    // Time is stored in ticks of which 10'000 make a millisecond, so this fade is 500 ms and the
    // next one 1234 ms. A value that is not a multiple of 10'000 would come back shortened and
    // break the equality checks.
    a.fadeIn = 5'000'000;
    a.fadeOut = 12'340'000;
    a.brightness = -12;
    a.contrast = 30;
    a.saturation = 100;
    a.temperature = -100;
    a.tint = 5;
    a.highlights = 6;
    a.shadows = -7;
    a.sharpen = 8;
    a.vignette = 9;
    a.grain = 10;
    a.filter = 3;
    a.scale = 1.25;
    a.scaleY = 0.75;
    a.uniformScale = 0;
    a.panX = -0.063;
    a.panY = 1.999;
    a.rotation = 270;
    a.opacity = 0.5;
    a.blendMode = 7;
    a.transitionType = 3;
    a.transitionLength = 10'000'000;
    a.cropLeft = 10;
    a.cropBottom = 900;
    a.reverse = true;
    a.keyframes = {{0, 1.0, 1.0, 0.0, 0.0, 1.0, 0}, {20'000'000, 2.0, 1.5, -0.25, 0.125, 0.5, -45}};
    a.maskShape = 4;
    a.maskCenterX = -0.5;
    a.maskCenterY = 2.5;
    a.maskWidth = 1200;
    a.maskHeight = 300;
    // Equals the smaller of width and height, the same relation the random generator keeps.
    a.maskSize = 300;
    a.maskRound = 50;
    a.maskUniform = 0;
    a.maskRotation = -90;
    a.maskFeather = 20;
    a.maskInvert = 1;
    a.chromaKey = 1;
    a.keyRed = 0;
    a.keyGreen = 15;
    a.keyBlue = 255;
    a.keySimilarity = 55;
    a.keyShadow = 3;
    a.animIn = 2;
    a.animOut = 7;
    a.animCombo = 5;
    a.animInMs = 800;
    a.animOutMs = 0;
    a.flip = 1;
    a.fixedDuration = 25'000'000;
    clips.push_back(a);
    Clip b = videoClip(1, 20'000'000);
    b.maskShape = 1;  // band mask, not inverted: must survive the marker rule
    clips.push_back(b);

    OverlayTrack t0;
    t0.name = u"\uD2B8\uB799 \uD558\uB098";
    t0.locked = true;
    t0.visible = false;
    OverlayItem video;
    video.kind = kItemVideo;
    video.start = 30'000'000;
    video.clip = a;
    // The item reuses the full clip but points at another asset, so the overlay writes its own set
    // of extension lines and a mix-up with the main clip shows.
    video.clip.asset = 1;
    OverlayItem sound;
    sound.kind = kItemSound;
    sound.start = 40'000'000;
    sound.clip = videoClip(0, 30'000'000);
    sound.clip.reverse = true;
    sound.clip.volume = 2.0;
    t0.items = {video, sound};
    OverlayTrack t1;  // empty name is written as the default name
    t1.muted = true;
    OverlayItem text;
    text.kind = kItemText;
    text.start = 1'000'000;
    text.length = 25'000'000;
    // Holds a line break, a TAB and a backslash, each of which would split or corrupt the record
    // if it were written unescaped.
    text.text.text = u"line\none\ttab \\ back";
    text.text.x = -0.3;
    text.text.y = 1.2;
    text.text.size = 200;
    text.text.colour = 9;
    text.text.fadeIn = 10'000;
    text.text.fadeOut = 20'000;
    text.text.outlineWidth = 4;
    text.text.rotation = -180;
    text.text.animIn = 3;
    text.text.animInMs = 0;
    text.text.animOut = 7;
    text.text.animOutMs = 10000;
    text.text.bubbleShape = 3;
    text.text.bubbleTail = 0;
    text.text.z = -100000;
    OverlayItem sticker;
    sticker.kind = kItemSticker;
    sticker.start = 2'000'000;
    sticker.length = 10'000;
    StickerSpec& s = sticker.sticker;
    s.shape = 6;
    s.colour = 5;
    s.x = -1.5;
    s.y = 2.75;
    s.size = 4000;
    s.rotation = 180;
    s.opacity = 0;
    s.fadeIn = 6'000'000'000;
    s.fadeOut = 10'000;
    s.uid = 41;
    s.stackOrder = -1000;
    s.z = 7;
    s.elementId = u"arrow-band-down-blue";
    s.tint = 5;
    s.heightPerMille = 10000;
    s.fillColour = 0x123456;
    s.lineColour = -2;
    OverlayItem plainSticker;
    plainSticker.kind = kItemSticker;
    // Lower than the uid of the sticker before it, so a counter that followed the last uid read
    // instead of the largest would end at 4 and not at 42.
    plainSticker.sticker.uid = 3;
    t1.items = {text, sticker, plainSticker};
    tracks = {t0, t1};

    TextItem m;
    m.text = u"\uC790\uB9C9";
    m.start = 10'000;
    m.end = 50'000'000;
    m.outlineWidth = 2;
    m.z = 3;
    // The end is left at its default, which covers a text without a set end next to one that has
    // it.
    TextItem open;
    open.text = u"open";
    open.colour = 4;
    texts = {m, open};
  }

  std::u16string write() const { return writeProjectText(paths, clips, tracks, texts); }
};

TEST(ProjectFileWriter, EmptyProjectIsJustTheHeader) {
  EXPECT_EQ(writeProjectText({}, {}, {}, {}), u"KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\n");
}

TEST(ProjectFileWriter, DefaultClipFieldsAndRounding) {
  EXPECT_EQ(formatClipFields(videoClip(0, 50'000'000)),
            u("0\t0\t50000000\t1000\t1000\t0\t0\t0\t0\t0\t0\t0\t0\t1000\t0\t0\t0\t1000\t0\t0\t0\t0\t0\t0\t0\t0"));
  EXPECT_EQ(writeProjectText({u"p"}, {videoClip(0, 50'000'000)}, {}, {}),
            u"KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\nasset\t0\tp\r\nclip\t" +
                formatClipFields(videoClip(0, 50'000'000)) + u"\r\n");

  Clip c;
  // -0.0625 is -62.5 thousandths and is written as -63, while the opacity below gives 62.5 + 0.5 =
  // 63.
  c.panX = -0.0625;   // half away from zero
  c.speed = 0.25;     // plus half, truncated
  c.opacity = 0.0625;
  c.fadeIn = 9'999;   // milliseconds truncate toward zero
  // -9'999 / 10'000 truncates to 0; rounding down would give -1.
  c.fadeOut = -9'999;
  EXPECT_EQ(formatClipFields(c), u("0\t0\t0\t250\t1000\t0\t0\t0\t0\t0\t0\t0\t0\t1000\t-63\t0\t0\t63\t0\t0\t0\t0\t0\t0\t0\t0"));
}

TEST(ProjectFileWriter, TextEscapes) {
  EXPECT_EQ(escapeProjectText(u"a\tb\\\nc"), u"a\\tb\\\\\\nc");
  // Escapes have to be read from left to right: the doubled backslash is consumed as a pair first,
  // and only then does the next backslash with its n become a line break.
  EXPECT_EQ(unescapeText(u"a\\tb\\\\\\nc\\r"), u"a\tb\\\nc\r");
  // An unknown escape and a lone backslash at the end are kept as they stand, so no characters are
  // lost.
  EXPECT_EQ(unescapeText(u"keep \\x and end\\"), u"keep \\x and end\\");
}

TEST(ProjectFileWriter, ExtensionLinesOnlyWhenTheyCarrySomething) {
  struct Case {
    const char* name;
    void (*change)(Clip&);
    const char16_t* expectedExtensions;
  };
  // A default clip has a 600 by 600 mask. Shape 4 expects a width of 960, so 600 needs the extra
  // cmsk2 line and 960 does not. Both animation lengths default to 500, so 501 alone brings a
  // canim line. The fixed length is written in ticks: 5 stays 5, where milliseconds would give 0.
  const Case cases[] = {
      {"shape-4 mask at its default width", [](Clip& c) { c.maskShape = 4; c.maskWidth = 960; },
       u"cmask\t0\t0\t0\t4\t500\t500\t600\t0\t0\t0\r\n"},
      {"shape-4 mask narrower than default",
       [](Clip& c) { c.maskShape = 4; },
       u"cmask\t0\t0\t0\t4\t500\t500\t600\t0\t0\t0\r\ncmsk2\t0\t0\t0\t600\t600\t0\r\n"},
      {"mask sizes without a shape", [](Clip& c) { c.maskWidth = 10; c.maskUniform = 0; }, u""},
      {"animation length only", [](Clip& c) { c.animOutMs = 501; }, u"canim\t0\t0\t0\t0\t0\t0\t500\t501\r\n"},
      {"fixed length", [](Clip& c) { c.fixedDuration = 5; }, u"cflip\t0\t0\t0\t0\t5\r\n"},
      {"crop", [](Clip& c) { c.cropRight = 999; }, u"ccrop\t0\t0\t0\t0\t0\t999\t1000\r\n"},
  };
  for (const Case& k : cases) {
    Clip c = videoClip(0, 10);
    k.change(c);
    // The extension lines follow the clip record, so cutting off the length of the unchanged
    // project leaves just them. This works only while a case changes no field of the clip record
    // itself, since that could alter the length of the head.
    const std::u16string head = writeProjectText({u"p"}, {videoClip(0, 10)}, {}, {});
    const std::u16string all = writeProjectText({u"p"}, {c}, {}, {});
    EXPECT_EQ(all.substr(head.size()), k.expectedExtensions) << k.name;
  }

  TextItem outlined;
  outlined.outlineWidth = 2;
  // Unlike a clip, a text with a changed animation length but no animation chosen writes no txtx
  // line.
  TextItem slowIn;
  slowIn.animInMs = 800;
  const std::u16string texts = writeProjectText({}, {}, {}, {outlined, slowIn});
  EXPECT_NE(texts.find(u"txtwa\t0\t2\r\n"), std::u16string::npos);
  EXPECT_NE(texts.find(u"txtx\t0\t0\t0\t2\t0\t0\t500\t0\t500\t0\t1\r\n"), std::u16string::npos);
  EXPECT_EQ(texts.find(u"txtwa\t1"), std::u16string::npos);
  EXPECT_EQ(texts.find(u"txtx\t0\t0\t1"), std::u16string::npos);
}

TEST(ProjectFileWriter, SoundItemsCarryOnlyReverse) {
  OverlayItem sound;
  sound.kind = kItemSound;
  // Sets a value for each extension kind, so that leaving out a line must come from the item's
  // kind and not from default values.
  Clip& c = sound.clip;
  c.reverse = true;
  c.keyframes = {{}};
  c.cropLeft = 5;
  c.maskShape = 3;
  c.chromaKey = 1;
  c.animIn = 1;
  c.uniformScale = 0;
  c.flip = 1;
  c.fixedDuration = 20'000'000;
  OverlayTrack t;
  t.items = {sound};
  const std::u16string text = writeProjectText({u"s"}, {}, {t}, {});
  EXPECT_NE(text.find(u"crev\t1\t0\t0\t1\r\n"), std::u16string::npos);
  // The failure message prints the first three characters of the key; ckf, the shortest, has
  // exactly three, so a shorter key must not be added here.
  for (const char16_t* key : {u"ckf", u"ccrop", u"cmask", u"ckey", u"canim", u"cxf2", u"cflip"})
    EXPECT_EQ(text.find(key), std::u16string::npos) << std::string(key, key + 3);
}

TEST(ProjectFileRoundTrip, EveryRecordKindReadsBackAndRewritesIdentically) {
  const RichProject p;
  const std::u16string first = p.write();
  LoadedProject loaded;
  ASSERT_EQ(parseProjectText(first, false, loaded), ProjectFormat::Known);

  EXPECT_EQ(loaded.assetPaths, p.paths);
  ASSERT_EQ(loaded.clips.size(), 2u);
  // Comparing the structs matters besides comparing the text: a field that both writer and parser
  // forget would still rewrite identically.
  EXPECT_EQ(loaded.clips[0], p.clips[0]);
  EXPECT_EQ(loaded.clips[1], p.clips[1]);
  ASSERT_EQ(loaded.tracks.size(), 2u);
  EXPECT_EQ(loaded.tracks[0], p.tracks[0]);
  // The empty name comes back as the written default name; the sticker picture index is looked up
  // again (no table installed in this test: -1).
  OverlayTrack t1 = p.tracks[1];
  t1.name = kDefaultTrackName;
  EXPECT_EQ(loaded.tracks[1], t1);
  ASSERT_EQ(loaded.texts.size(), 2u);
  EXPECT_EQ(loaded.texts[0], p.texts[0]);
  EXPECT_EQ(loaded.texts[1], p.texts[1]);
  // The largest uid in the project is 41, so the next free one is 42.
  EXPECT_EQ(loaded.nextStickerUid, 42);

  std::vector<std::u16string> paths = loaded.assetPaths;
  // Writing the loaded data must give the first text exactly, so opening and saving an unedited
  // project changes nothing.
  EXPECT_EQ(writeProjectText(paths, loaded.clips, loaded.tracks, loaded.texts), first);
}

TEST(ProjectFileRoundTrip, LineOrderFollowsTheFormat) {
  const std::u16string text = RichProject().write();
  std::vector<std::u16string> keys;
  // Takes the text up to the first TAB of each line as its key, then steps over the two characters
  // of CRLF. It relies on the last line ending in CRLF too.
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find(u"\r\n", pos);
    keys.push_back(text.substr(pos, text.find(u'\t', pos) - pos));
    pos = end + 2;
  }
  // Counts follow from RichProject: two keyframes in the main clip and two in its overlay copy
  // make four ckf lines, and the two txtx lines belong to the overlay text and the outlined main
  // text. The band mask adds a cmask line but no size lines.
  const std::vector<std::u16string> expected = {
      u"KDCUT", u"kdcutsem", u"kdcuttxt", u"asset", u"asset", u"asset", u"clip", u"clip",
      u"track", u"oclip", u"oaud", u"track", u"otext", u"ostk", u"ostk",
      u"ckf", u"ckf", u"ckf", u"ckf",          // main clip, then the overlay video item
      u"crev", u"crev", u"crev",               // main, overlay video, overlay sound
      u"ccrop", u"ccrop",
      u"cmask", u"cmask", u"cmsk2", u"cmsk3",  // main clips: masks, then sizes clip by clip
      u"cflip", u"ckey", u"canim", u"cxf2",    // main clips put the flip line before the key
      u"cmask", u"cmsk2", u"cmsk3", u"ckey", u"canim", u"cxf2", u"cflip",  // overlay: flip last
      u"zord", u"zord", u"zord",
      u"text", u"txtwa", u"text",
      u"txtx", u"txtx"};
  EXPECT_EQ(keys, expected);
}

TEST(ProjectFileRoundTrip, NegativeTextPositionIsStableAcrossSaves) {
  OverlayItem text;
  text.kind = kItemText;
  // Adding a half and truncating would write -299.9 as -299, and the next save would turn that
  // into -298, moving the text a little each time. Requiring the first and second text to be equal
  // rules out such drift.
  text.text.x = -0.2999;
  OverlayTrack t;
  t.items = {text};
  const std::u16string first = writeProjectText({u"p"}, {}, {t}, {});
  LoadedProject a;
  parseProjectText(first, false, a);
  const std::u16string second = writeProjectText(a.assetPaths, a.clips, a.tracks, a.texts);
  LoadedProject b;
  parseProjectText(second, false, b);
  EXPECT_EQ(writeProjectText(b.assetPaths, b.clips, b.tracks, b.texts), second);
  EXPECT_EQ(first, second);
}

}  // namespace
