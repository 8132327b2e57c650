// The start-up script runner in the built program, driven by KD_CUT_ switches as an outside test
// harness drives it: the dump, the export, the load/resave round trip, a dump that cannot be
// written, the step families' edge values, and the consent and home-screen phases.
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/planted_link.h"

namespace fs = std::filesystem;

namespace {

TEST_F(ScriptRunner, OpensDumpsExportsAndQuits) {
  const fs::path clip = fixtures::basicVideo();
  const fs::path out = home / "out.mp4";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), dumpArg(), "KD_CUT_EXPORT=" + out.string(),
                 "KD_CUT_FRAMEPROBE=10,20;5000,5"}),
            0);
  const std::vector<std::string> d = dump();
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(has(d.front(), "clips=1")) << d.front();
  EXPECT_TRUE(has(d.front(), "tlDurMs=2000")) << d.front();
  EXPECT_TRUE(has(lineOf(d, "prevhash"), "ok=1"));
  EXPECT_EQ(lineOf(d, "asset[0]"), "asset[0] ok=1 w=320 h=240 durMs=2000 hasAudio=1 isAudio=0 isImage=0");
  EXPECT_EQ(lineOf(d, "pagenow").substr(0, 14), "pagenow page=2");
  EXPECT_NE(lineOf(d, "px[10,20]="), "");
  EXPECT_EQ(lineOf(d, "px[5000,5]"), "px[5000,5]=OUT canvas=320x240");
  // The painter's own records: the picture it showed and its serial, editor-page paints (the
  // consent page of this first start was painted before them), where the picture lies.
  const std::string shown = lineOf(d, "shown");
  EXPECT_GE(field(shown, "n"), 1) << shown;
  EXPECT_GE(field(shown, "seq"), 1) << shown;
  const int editorPaints = field(lineOf(d, "cost2"), "edN");
  EXPECT_GT(editorPaints, 0) << lineOf(d, "cost2");
  EXPECT_LT(editorPaints, field(lineOf(d, "cost "), "paintN")) << lineOf(d, "cost ");
  EXPECT_NE(lineOf(d, "prevframe="), "prevframe=0,0,0,0");
  // The export's line comes after the dump, and the file is an MP4 that ffprobe reads.
  EXPECT_EQ(d.back().rfind("export=1 res=ok", 0), 0u) << d.back();
  EXPECT_EQ(fixtures::probeValue(out, "v", "codec_name"), "h264");
  EXPECT_EQ(fixtures::probeValue(out, "a", "codec_name"), "aac");
  EXPECT_FALSE(fs::exists(home / "d.txt.tmp"));
}

// Rates below one frame a second export at the rate of an unknown one, over the timeline's length:
// a clip whose time scale is 0 (its header reads as 1/512 frames a second, and only its first
// picture decodes) is not one frame shown for minutes, and a slideshow of a picture every two
// seconds still exports whole.
TEST_F(ScriptRunner, ClipsBelowOneFrameASecondExportAtTheTimelinesLength) {
  const fs::path slides = fixtures::make("slides.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=1/2:duration=4",
                                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  for (const fs::path& clip : {fixtures::zeroTimeScaleVideo(), slides}) {
    SCOPED_TRACE(clip.filename().string());
    ASSERT_FALSE(clip.empty());
    const fs::path out = home / "out.mp4";
    ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), dumpArg(), "KD_CUT_EXPORT=" + out.string()}), 0);
    const std::vector<std::string> d = dump();
    ASSERT_FALSE(d.empty());
    const int timelineMs = field(d.front(), "tlDurMs");
    EXPECT_GE(timelineMs, 2000) << d.front();
    ASSERT_EQ(d.back().rfind("export=1 res=ok", 0), 0u) << d.back();
    EXPECT_NEAR(std::stod(fixtures::probeValue(out, "", "duration")), timelineMs / 1000.0, 0.1);
    EXPECT_EQ(fixtures::probeValue(out, "v", "avg_frame_rate"), "30/1");
    fs::remove(out);
  }
}

// Side files of a scripted export named by switches: the export's diagnostics log never appends
// through a link planted at its name, and the sound dump, made anew, replaces the link.
TEST_F(ScriptRunner, TheExportsSideFilesNeverWriteThroughALink) {
  const PlantedLink log(home / "na.log"), pcm(home / "export.pcm");
  const fs::path out = home / "out.mp4";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + fixtures::basicVideo().string(), dumpArg(), "KD_CUT_EXPORT=" + out.string(),
                 "KD_CUT_NADIAG=" + log.name.string(), "KD_CUT_EXPORTPCM=" + pcm.name.string()}),
            0);
  EXPECT_EQ(dump().back().rfind("export=1 res=ok", 0), 0u);
  EXPECT_TRUE(log.victimKept());
  EXPECT_TRUE(log.linkStands());
  EXPECT_TRUE(pcm.victimKept());
  EXPECT_FALSE(pcm.linkStands());
  EXPECT_GT(fs::file_size(pcm.name), 48000u);
}

TEST_F(ScriptRunner, ADumpThatCannotBeWrittenLeavesNothingAndTheExportStillRuns) {
  const fs::path out = home / "out.mp4";
  const fs::path target = home / "missing" / "d.txt";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + fixtures::basicVideo().string(), "KD_CUT_DUMP=" + target.string(),
                 "KD_CUT_EXPORT=" + out.string()}),
            0);
  EXPECT_FALSE(fs::exists(home / "missing"));
  EXPECT_GT(fs::file_size(out), 1000u);
}

// Numbers written into an export do not follow a comma locale: the video encoder's settings text
// (x264 prints it with printf into every stream) reads as it does in C.
TEST_F(ScriptRunner, AnExportInACommaLocaleWritesItsNumbersAsInC) {
  // scripts/install-deps.sh generates the locale; without it this test would prove nothing.
  const locale_t german = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  ASSERT_NE(german, static_cast<locale_t>(nullptr)) << "the de_DE.UTF-8 locale is missing";
  ::freelocale(german);
  std::string settings[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path out = home / ("out" + std::to_string(i) + ".mp4");
    ASSERT_EQ(run({"KD_CUT_OPEN=" + fixtures::basicVideo().string(), "KD_CUT_EXPORT=" + out.string(),
                   i == 0 ? "LC_ALL=C.UTF-8" : "LC_ALL=de_DE.UTF-8"}),
              0);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(out, bytes));
    const size_t at = bytes.find("options: ");
    ASSERT_NE(at, std::string::npos) << "no encoder settings text in " << out;
    const size_t end = bytes.find('\0', at);
    settings[i] = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  EXPECT_NE(settings[0].find(" qcomp=0.60 "), std::string::npos) << settings[0];
  EXPECT_EQ(settings[1], settings[0]);
}

TEST_F(ScriptRunner, LoadResaveLoadDumpsTheSameProject) {
  const fs::path clip = fixtures::basicVideo();
  const fs::path first = home / "first.kdcut", second = home / "saved" / "second.kdcut";
  fs::create_directories(second.parent_path());
  std::ofstream(first) << "KDCUT\tv2\nkdcuttxt\t1\nasset\t0\t" << clip.string()
                       << "\nclip\t0\t0\t15000000\t1000\nclip\t0\t5000000\t20000000\t2000\ntext\t500\t800\t60\t2\t1000\t-1\tone\\ntwo\n";
  // The load phase is exclusive: it dumps and returns, and the program stays up.
  ASSERT_TRUE(runUntil({"KD_CUT_LOAD=" + first.string(), "KD_CUT_RESAVE=" + second.string(), dumpArg(),
                        "KD_CUT_PROJDIR=" + (home / "saved").string()},
                       home / "d.txt", "resave="));
  std::vector<std::string> a = dump();
  ASSERT_EQ(a.back(), "resave=1");
  a.pop_back();
  EXPECT_EQ(a.front(), "loaded=1 clips=2");
  const std::string text = lineOf(a, "txt[0]");
  EXPECT_EQ(text.rfind("txt[0] startMs=1000 endMs=-1 nl=1 len=7 uid=", 0), 0u) << text;
  EXPECT_TRUE(has(text, "out=-1") && has(text, "col=2")) << text;
  EXPECT_EQ(lineOf(a, "[1]"), "[1] srcIn=500 srcOut=2000 speedMilli=2000 flip=0 frzMs=0 durMs=750 transType=0 transMs=0");

  fs::remove(home / "d.txt");
  ASSERT_TRUE(runUntil({"KD_CUT_LOAD=" + second.string(), dumpArg()}, home / "d.txt", "filtcard"));
  std::vector<std::string> b = dump();
  // The workers' timing fields differ between runs; everything else is the same project.
  auto withoutTiming = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("film ", 0) == 0; });
    return lines;
  };
  EXPECT_EQ(withoutTiming(a), withoutTiming(b));
}

// A name that is not a regular file (a FIFO, a folder, a socket) in the settings file's place, or
// given by a switch as the project to load, the medium to open, the SubRip file or the sound dump's
// gold file, is refused as unreadable, stays as it was, and is never waited on.
TEST_F(ScriptRunner, NamesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  const fs::path clip = fixtures::basicVideo();
  const fs::path settings = home / "config" / "Kordane" / "registry.reg";
  const std::chrono::seconds bound(120);
  for (const auto& [name, kind] : kNonRegularKinds) {
    SCOPED_TRACE(name);
    const std::string stem = (home / name).string();
    const fs::path project = stem + ".kdcut", medium = stem + ".mp4", subtitles = stem + ".srt", gold = stem + ".gold";
    const std::vector<fs::path> named = {settings, project, medium, subtitles, gold};
    // Which of them a run that did not end is stuck on; the run is then ended, so that it cannot
    // hold the next one up.
    auto waitedOn = [&, kind = kind] {
      std::string stuck;
      for (const fs::path& p : named)
        if (kind == NonRegular::Fifo && releaseFifoReader(p)) stuck += " " + p.filename().string();
      killRunning();
      return stuck.empty() ? std::string() : "waited on" + stuck;
    };

    // Every start writes a value into the settings.
    ASSERT_TRUE(makeNonRegular(settings, kind));
    fs::remove(home / "d.txt");
    EXPECT_EQ(run({"KD_CUT_OPEN=" + clip.string(), dumpArg()}, bound), 0) << waitedOn();
    EXPECT_EQ(dump().empty() ? "" : dump().front().substr(0, 8), "clips=1 ");
    EXPECT_TRUE(isStillNonRegular(settings, kind));
    fs::remove_all(settings);

    for (const fs::path& p : {project, medium, subtitles, gold}) ASSERT_TRUE(makeNonRegular(p, kind));
    fs::remove(home / "d.txt");
    EXPECT_TRUE(runUntil({"KD_CUT_LOAD=" + project.string(), dumpArg()}, home / "d.txt", "loaded=")) << waitedOn();
    EXPECT_EQ(lineOf(dump(), "loaded="), "loaded=0 clips=0");

    fs::remove(home / "d.txt");
    EXPECT_EQ(run({"KD_CUT_OPEN=" + medium.string(), "KD_CUT_SRT=" + subtitles.string(), "KD_CUT_AUDIODUMP=1",
                   "KD_CUT_AUDIOGOLD=" + gold.string(), dumpArg()},
                  bound),
              0)
        << waitedOn();
    const std::vector<std::string> d = dump();
    EXPECT_EQ(d.empty() ? "" : d.front().substr(0, 8), "clips=0 ");
    EXPECT_TRUE(has(lineOf(d, "asset[0]"), "ok=0")) << lineOf(d, "asset[0]");
    EXPECT_TRUE(has(lineOf(d, "audiodump"), "goldCmp=-1")) << lineOf(d, "audiodump");
    for (const fs::path& p : named) EXPECT_TRUE(p == settings || isStillNonRegular(p, kind)) << p;
  }
}

// A switch's milliseconds too large for the ticks are the largest time (2^31 - 1 ms), so they mean
// "the end": on a 5-second clip a split there cuts nothing and a scrub or seek goes to the end, an
// overlay put or moved there starts at the film's end and one that would run past it ends there,
// a number longer than its switch's limit counts as the largest time, and no switch that reads
// milliseconds wraps its value around.
TEST_F(ScriptRunner, TimesTooLargeForTicksMeanTheEnd) {
  const fs::path clip = fixtures::make("five.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=5",
                                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(clip.empty());
  const std::string huge = "922337203685478";  // x 10,000 is past the largest 64-bit number
  const struct {
    std::vector<std::string> switches;
    std::vector<std::pair<std::string, std::string>> expected;  // a dump line's key and one of its fields
  } cases[] = {
      {{"KD_CUT_SPLIT=1844674407373455"}, {{"clips=", "clips=1"}}},
      {{"KD_CUT_SCRUB=" + huge}, {{"play ", "playheadMs=5000"}}},
      {{"KD_CUT_KF=" + huge + ":1000:0", "KD_CUT_TRIM=0:" + huge, "KD_CUT_FADE=0:" + huge + ":" + huge,
        "KD_CUT_TRANS=0:3:" + huge},
       {{"kf ", "n=1"}, {"[0]", "srcOut=5000"}, {"[0]", "fadeInMs=2147483647"}, {"[0]", "fadeOutMs=2147483647"},
        {"[0]", "transMs=2147483647"}}},
      // A seek past a signed 32-bit count of milliseconds goes to the end as well.
      {{"KD_CUT_TRIMLEFT=0:" + huge, "KD_CUT_SEEKMS=3000000000"}, {{"clips=", "tlDurMs=100"}, {"play ", "playheadMs=100"}}},
      {{"KD_CUT_ADDTRACK=0@" + huge}, {{"clips=", "clips=2"}}},
      {{"KD_CUT_SCRUB=1844674407373455"}, {{"play ", "playheadMs=5000"}}},
      // The clip goes to the film's end (5 s) and lasts its 5 s; the text moved to the end of the
      // film without it starts at 10 s: 15 s in all.
      {{"KD_CUT_TRACKADD=2", "KD_CUT_OVCLIP=0:0:" + huge + ":0:0", "KD_CUT_OVTEXT=1:0:5000:Hi",
        "KD_CUT_OVSTART=1:0:" + huge},
       {{"ovraw[0][0]", "start=50000000"}, {"ovraw[1][0]", "start=100000000"}, {"tracks n=", "projDurMs=15000"}}},
      {{"KD_CUT_TRACKADD=2", "KD_CUT_OVTEXT=0:0:5000:Hi", "KD_CUT_OVDRAG=0:0:" + huge + ":1"},
       {{"ovraw[1][0]", "start=50000000"}, {"tracks n=", "projDurMs=10000"}}},
      {{"KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:1000:" + huge + ":Hi"},
       {{"ovraw[0][0]", "dur=40000000"}, {"tracks n=", "projDurMs=5000"}}},
      {{"KD_CUT_TRACKADD=1", "KD_CUT_OVTEXT=0:" + huge + ":" + huge + ":Hi"},
       {{"ovraw[0][0]", "start=50000000"}, {"ovraw[0][0]", "dur=30000000"}}},
      // A source start past the medium's end places nothing.
      {{"KD_CUT_TRACKADD=1", "KD_CUT_OVCLIP=0:0:0:6000:0;0:0:0:" + huge + ":0"}, {{"ovtrk[0]", "n=0"}}},
      {{"KD_CUT_TEXT=Hi", "KD_CUT_TEXTTIME=0:99999999999999999999"}, {{"text[0]", "endMs=2147483647"}}},
      // A sticker's switched length is cut at the main track's end.
      {{"KD_CUT_DECOLENMS=999999999999999", "KD_CUT_CLICKXY=1,1", "KD_CUT_STICKER=0"},
       {{"ovraw[0][0]", "dur=50000000"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches.front());
    std::vector<std::string> switches = c.switches;
    switches.insert(switches.end(), {"KD_CUT_OPEN=" + clip.string(), dumpArg()});
    fs::remove(home / "d.txt");
    EXPECT_EQ(run(switches), 0);
    const std::vector<std::string> d = dump();
    for (const auto& [key, expectedField] : c.expected)
      EXPECT_TRUE(has(lineOf(d, key), expectedField)) << lineOf(d, key);
  }
}

TEST_F(ScriptRunner, StepFamiliesShowTheirEdgeValues) {
  const fs::path clip = fixtures::basicVideo();
  ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), "KD_CUT_IMPORT2=" + fixtures::videoOnly().string(), dumpArg(),
                 // keyframes and main clips
                 "KD_CUT_KF=0:1000:0;2000:1500:15;", "KD_CUT_XFORM=0:1000:0:0:-90", "KD_CUT_FADE=1:500:500:9",
                 "KD_CUT_MAINADJ=0:0:500", "KD_CUT_TRANS=0:0:800", "KD_CUT_TRIM=1:50",
                 // overlay tracks and items
                 "KD_CUT_TRACKADD=9", "KD_CUT_OVCLIP=0:0:500:0:0;7:0:0:0:0", "KD_CUT_OVTEXT=1:1000:0:Hi: there",
                 "KD_CUT_OVSPEED=0:0:50", "KD_CUT_TRACKFLAGS=2:1:0",
                 // texts, stickers, layer order
                 "KD_CUT_TEXT=Hello", "KD_CUT_TEXTTIME=1000:0", "KD_CUT_TEXTSIZE=250", "KD_CUT_TEXTCOLOR=7",
                 "KD_CUT_STICKER=3,9,0", "KD_CUT_ZSEL=s:1", "KD_CUT_STKSET=2,,-45,,,,0xFF", "KD_CUT_ZOP=front;;lock3;lock",
                 "KD_CUT_ADDTRACK=0", "KD_CUT_MOVE=2:L"}),
            0);
  const std::vector<std::string> d = dump();
  ASSERT_FALSE(d.empty());
  // Three keyframes (the empty piece after the last ';' is one), read at the playhead: scale 1.
  EXPECT_TRUE(has(lineOf(d, "kf "), "n=3")) << lineOf(d, "kf ");
  const std::string c0 = lineOf(d, "[0] asset"), c1 = lineOf(d, "[1] asset"), c2 = lineOf(d, "[2] asset");
  EXPECT_TRUE(has(c0, "rot=270") && has(c0, "br=100") && has(c0, "transType=0") && has(c0, "transMs=0")) << c0;
  // ADDTRACK placed media 0 again; MOVE swapped it with the faded, trimmed clip 1.
  EXPECT_TRUE(has(c2, "asset=1") && has(c2, "fadeOutMs=5009") && has(c2, "srcOut=100")) << c2;
  EXPECT_TRUE(has(c1, "asset=0") && has(c1, "srcOut=2000")) << c1;
  // Four new tracks at most; the media item plays the whole clip; the text keeps its colon.
  EXPECT_TRUE(has(lineOf(d, "tracks n="), "n=4")) << lineOf(d, "tracks n=");
  EXPECT_TRUE(has(lineOf(d, "oclip[0][0]"), "startMs=500") && has(lineOf(d, "oclip[0][0]"), "srcOut=2000") &&
              has(lineOf(d, "oclip[0][0]"), "speedMilli=1000"))
      << lineOf(d, "oclip[0][0]");
  EXPECT_EQ(lineOf(d, "oclip[1][0]").substr(0, 40), "oclip[1][0] kind=1 startMs=1000 durMs=30");
  EXPECT_NE(lineOf(d, "oclip[1][0]").find("text=Hi: there"), std::string::npos);
  EXPECT_TRUE(has(lineOf(d, "track[2]"), "locked=1") && has(lineOf(d, "track[2]"), "visible=0"));
  EXPECT_TRUE(has(lineOf(d, "track[3]"), "locked=1"));  // lock3 of the layer commands
  // The main text: open end from 1 s, size and colour left at their defaults.
  EXPECT_EQ(lineOf(d, "text[0]"), "text[0] startMs=1000 endMs=-1 fadeInMs=0 fadeOutMs=0 size=54");
  // Two stickers (9 is no shape); the second in layer order got the settings.
  std::vector<std::string> stickers;
  for (const std::string& l : d)
    if (l.rfind("oclip[", 0) == 0 && l.find(" kind=2 ") != std::string::npos) stickers.push_back(l);
  ASSERT_EQ(stickers.size(), 2u);
  EXPECT_TRUE(has(stickers[0], "shape=3") && has(stickers[0], "color=0")) << stickers[0];
  EXPECT_TRUE(has(stickers[1], "shape=0") && has(stickers[1], "color=2") && has(stickers[1], "rot=-45") &&
              has(stickers[1], "fill=0"))
      << stickers[1];
  // One miss: the bare "lock".
  EXPECT_TRUE(has(lineOf(d, "layout "), "miss=1")) << lineOf(d, "layout ");
  // The main text, two stickers, the media item and the overlay text.
  EXPECT_TRUE(has(lineOf(d, "zorder"), "n=5")) << lineOf(d, "zorder");
}

// Picture 80 lies far below the Icons tab's fold: the step scrolls to it and clicks it, which puts
// a sticker of it on the timeline. The dump and its side file are made anew: links planted at
// their names are replaced, never written through.
TEST_F(ScriptRunner, APictureFarDownTheIconsTabIsClickedAndResultFilesReplaceLinks) {
  const fs::path victim = home / "victim.txt";
  std::ofstream(victim) << "keep";
  for (const char* name : {"d.txt.tmp", "d.txt.elem"}) fs::create_symlink(victim, home / name);
  ASSERT_EQ(run({"KD_CUT_OPEN=" + fixtures::basicVideo().string(), dumpArg(), "KD_CUT_TAB=3", "KD_CUT_ELEMCLICK=80"}),
            0);
  const std::vector<std::string> elem = linesOf(home / "d.txt.elem");
  ASSERT_EQ(elem.size(), 1u);
  EXPECT_EQ(elem[0].rfind("elemclick want=80 n=83 ", 0), 0u) << elem[0];
  EXPECT_TRUE(has(elem[0], "hit=1")) << elem[0];
  EXPECT_GT(field(elem[0], "scroll"), 0) << elem[0];
  const std::vector<std::string> d = dump();
  EXPECT_TRUE(has(lineOf(d, "ostkelem[0][0]"), "idx=80")) << lineOf(d, "ostkelem[0][0]");
  EXPECT_EQ(field(lineOf(d, "layout "), "miss"), 0);
  std::string kept;
  ASSERT_TRUE(platform::readWholeFile(victim, kept));
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(fs::is_symlink(home / "d.txt.elem"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "d.txt.tmp")));
}

// A project that cannot be opened, named on a scripted run's command line, is refused in the run's
// log instead of a box that waits for a click: the run goes on to its dump, which counts the box,
// and ends by itself.
TEST_F(ScriptRunner, AnUnusableProjectIsRefusedInTheLogAndTheRunEndsByItself) {
  const std::string cannotOpen = "Kordane Cut: The project cannot be opened.";
  const struct {
    const char* name;
    std::string bytes;
    std::string logged;
  } cases[] = {
      {"empty", "", cannotOpen},
      {"binary", std::string("\x00\xff\x89PNG\r\n\x1a\n\x00\x00", 12), cannotOpen},
      {"no media", "KDCUT\tv2\nkdcuttxt\t1\n", cannotOpen},
      {"version 3", "KDCUT\tv3\nasset\t0\t" + fixtures::basicVideo().string() + "\n",
       "Kordane Cut: This project was made with a newer version of Kordane Cut and cannot be opened. / The file was "
       "left unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = home / "unusable.kdcut", log = home / "log.txt";
    std::ofstream(project, std::ios::binary) << c.bytes;
    fs::remove(home / "d.txt");
    const pid_t pid = start(kProgram, {project.string()}, {"KD_CUT_EULAREG=1", dumpArg(), "KD_CUT_QUIT=1"}, log);
    const int code = waitExit(pid, std::chrono::seconds(120));
    if (code == -1) killRunning();
    EXPECT_EQ(code, 0) << "the run did not end by itself";
    const std::vector<std::string> d = dump();
    EXPECT_EQ(d.empty() ? "" : d.front().substr(0, 8), "clips=0 ");
    EXPECT_EQ(lineOf(d, "boxes"), "boxes sup=1");
    const std::vector<std::string> logged = linesOf(log);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "box not shown (scripted run): " + c.logged), logged.end())
        << logged.size() << " lines in the log";
    std::string kept;
    EXPECT_TRUE(platform::readWholeFile(project, kept) && kept == c.bytes) << "the refused file was changed";
  }
}

// A scripted export of a project named on the command line, as a user runs one: the exit code says
// whether the film was made, and what kept it from being made is said on standard error. On a
// first start the consent page would hold the file for an agreement nobody is there to give: the
// run ends at once, naming the switch that gives it (a user's own start keeps the page waiting).
TEST_F(ScriptRunner, AScriptedExportEndsSayingWhetherTheFilmWasMade) {
  const fs::path clip = fixtures::basicVideo();
  const fs::path project = home / "trip.kdcut", gone = home / "gone.kdcut", film = home / "film.mp4";
  std::ofstream(project) << "KDCUT\tv2\nasset\t0\t" << clip.string() << "\nclip\t0\t0\t10000000\t1000\n";
  std::ofstream(gone) << "KDCUT\tv2\nasset\t0\t" << (home / "gone.mp4").string() << "\nasset\t1\t" << clip.string()
                      << "\nclip\t0\t0\t10000000\t1000\nclip\t1\t0\t10000000\t1000\n";
  const std::string agreed = "KD_CUT_EULAREG=1", exportTo = "KD_CUT_EXPORT=" + film.string();
  const struct {
    const char* name;
    fs::path project;
    std::vector<std::string> switches;
    int code;
    std::string said;  // a line of standard error begins so
    bool made, dumped;
  } cases[] = {
      {"first start, export", project, {exportTo}, 1, "The terms of use have not been accepted yet", false, false},
      {"first start, dump", project, {dumpArg()}, 1, "The terms of use have not been accepted yet", false, false},
      {"agreed", project, {agreed, exportTo, dumpArg()}, 0, "", true, true},
      {"a folder that is not there", project,
       {agreed, "KD_CUT_EXPORT=" + (home / "none" / "film.mp4").string(), dumpArg()}, 1,
       "export not made (scripted run): ", false, true},
      {"media not found", gone, {agreed, exportTo, dumpArg()}, 0, "⚠ 1 files were not found", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(film);
    fs::remove(home / "d.txt");
    fs::remove_all(home / "config");
    const fs::path log = home / "log.txt";
    std::vector<std::string> switches = c.switches;
    switches.push_back("KD_CUT_QUIT=1");
    const int code = waitExit(start(kProgram, {c.project.string()}, switches, log), std::chrono::seconds(120));
    if (code == -1) killRunning();
    EXPECT_EQ(code, c.code);
    const std::vector<std::string> said = linesOf(log);
    if (!c.said.empty()) {
      const std::string line = lineOf(said, c.said);
      EXPECT_FALSE(line.empty()) << said.size() << " lines on standard error";
      if (c.code == 1 && !c.dumped) {
        EXPECT_NE(line.find("KD_CUT_EULAREG=1"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(fs::exists(film), c.made);
    EXPECT_EQ(fs::exists(home / "d.txt"), c.dumped);
    if (c.dumped) {
      EXPECT_EQ(lineOf(dump(), "export=").rfind(c.made ? "export=1 res=ok" : "export=0 res=fail", 0), 0u);
    }
  }
  // A user's start with the same file keeps the consent page waiting: it comes as far as serving
  // hand-overs, and goes on.
  const pid_t user = start(kProgram, {project.string()}, {"KD_CUT_QUIT=1"});
  bool serving = false;
  for (int i = 0; i < 2400 && !serving; ++i) {
    serving = fs::exists(home / "run" / "kordane" / "Kordane.Cut.Singleton.sock");
    if (!serving) {
      ASSERT_EQ(waitExit(user, std::chrono::milliseconds(50)), -1) << "the user's start ended";
    }
  }
  EXPECT_TRUE(serving);
  EXPECT_EQ(waitExit(user, std::chrono::milliseconds(100)), -1);
}

TEST_F(ScriptRunner, ConsentPhaseAgreesAndRecordsTheSmallWindow) {
  // A first start shows the consent page; the agree button takes the editor to the home page.
  ASSERT_TRUE(runUntil({"KD_CUT_EULADUMP=1", "KD_CUT_EULAOK=1", dumpArg()}, home / "d.txt", "eulaclip"));
  const std::vector<std::string> d = dump();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].rfind("eula page=1 why=reg ", 0), 0u) << d[0];
  EXPECT_TRUE(has(d[0], "dpi=96")) << d[0];
}

TEST_F(ScriptRunner, HomePhaseDuplicatesAProjectAndCountsMisses) {
  const fs::path projects = home / "projects";
  fs::create_directories(projects);
  std::ofstream(projects / "Trip.kdcut") << "KDCUT\tv2\nasset\t0\t" << fixtures::basicVideo().string()
                                         << "\nclip\t0\t0\t10000000\t1000\n";
  const fs::path result = home / "projop.txt";
  // "band:0" lacks its second card and "jump" is no verb: two misses.
  ASSERT_TRUE(runUntil({"KD_CUT_HOMEDUMP=1", "KD_CUT_PROJOP=dup", "KD_CUT_PROJOPRES=" + result.string(),
                        "KD_CUT_PROJDIR=" + projects.string(), "KD_CUT_HOMEDRIVE=home;band:0;jump;click:0", dumpArg()},
                       home / "d.txt", "bulk"));
  const std::vector<std::string> op = linesOf(result);
  ASSERT_EQ(op.size(), 1u);
  EXPECT_EQ(op[0].rfind("projop dup made=Trip ", 0), 0u) << op[0];
  EXPECT_TRUE(has(op[0], "why=0")) << op[0];
  EXPECT_TRUE(fs::exists(projects / op[0].substr(op[0].find("made=") + 5, op[0].find(" why=") - op[0].find("made=") - 5)));
  const std::vector<std::string> d = dump();
  EXPECT_EQ(lineOf(d, "home projs=").rfind("home projs=2 cards=2 ", 0), 0u) << lineOf(d, "home projs=");
  const std::string selection = lineOf(d, "homesel");
  // The click on the first card opened that project in the editor.
  EXPECT_TRUE(has(selection, "miss=2") && has(selection, "page=2")) << selection;
  EXPECT_EQ(lineOf(d, "homeopen").rfind("homeopen Trip", 0), 0u) << lineOf(d, "homeopen");
}

}  // namespace
