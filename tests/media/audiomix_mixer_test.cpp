// The mixer on in-memory sources (positions, speed, reverse, gains, fades, overlaps, windows) and
// on real files against ffmpeg's rendering of the same trims, gains and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "media/audiomix_mixer.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_fixtures.h"

using audiomix::MixOptions;

namespace {

constexpr int64_t S = 10'000'000;
constexpr int64_t kRampModulo = 20000;

// Left carries the source frame index (modulo), right its negative: a written frame names its source.
int16_t ramp(int64_t frame, int channel) {
  const auto v = static_cast<int16_t>(frame % kRampModulo);
  return channel == 0 ? v : static_cast<int16_t>(-v);
}

MixSegment seg(const char* path, int64_t srcIn, int64_t srcOut, int64_t timelineStart) {
  MixSegment s;
  s.path = path;
  s.hasAudio = true;
  s.srcIn = srcIn;
  s.srcOut = srcOut;
  s.timelineStart = timelineStart;
  return s;
}

int16_t left(const std::vector<int16_t>& out, int64_t frame) { return out.at(static_cast<size_t>(frame * 2)); }
int64_t frames(const std::vector<int16_t>& out) { return static_cast<int64_t>(out.size() / 2); }
int64_t at(double seconds) { return std::llround(seconds * 48000.0); }

std::vector<int16_t> render(const std::vector<MixSegment>& items, const PcmSourceFactory& factory, int64_t start = 0,
                            int64_t length = 0, MixOptions* options = nullptr) {
  MixOptions local;
  std::vector<int16_t> out;
  audiomix::renderPcmItems(options ? *options : local, items, 48000, 2, factory, out, nullptr, start, length);
  return out;
}

const PcmSourceFactory& rampFactory() {
  static const PcmSourceFactory f = soundfx::fakeFactory({{"ramp", soundfx::makeChunks(30.0, ramp)},
                                                          {"c1000", soundfx::constantChunks(10.0, 1000)},
                                                          {"c2000", soundfx::constantChunks(10.0, 2000)},
                                                          {"c10000", soundfx::constantChunks(10.0, 10000)}});
  return f;
}

// A fake source that remembers where it was sought.
class SeekLog : public FakePcmSource {
 public:
  SeekLog(std::vector<PcmChunk> c, std::vector<int64_t>* log) : FakePcmSource(std::move(c)), log_(log) {}
  void seek(int64_t time) override {
    log_->push_back(time);
    FakePcmSource::seek(time);
  }

 private:
  std::vector<int64_t>* log_;
};

}  // namespace

TEST(Mixer, StreamingPlacesSourceFramesAtTheirTimelinePositions) {
  struct Case {
    const char* name;
    int64_t srcIn, srcOut, timelineStart, start, length;
    int64_t wantFrames;       // output length
    int64_t probe;            // an output frame
    int64_t probeSource;      // the source frame expected there (-1: silence)
  };
  const Case cases[] = {
      {"whole plan", 1 * S, 2 * S, S / 2, 0, 0, at(1.5), at(0.5), at(1.0)},
      {"silence before the item", 1 * S, 2 * S, S / 2, 0, 0, at(1.5), at(0.5) - 1, -1},
      {"window starts inside the item", 2 * S, 5 * S, 9 * S, 10 * S, 8 * S, at(2.0), 0, at(3.0)},
      {"window ends inside the item", 0, 4 * S, S, 0, 2 * S, at(2.0), at(2.0) - 1, at(1.0) - 1},
      {"window after the item", 0, S, 0, 2 * S, S, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> out = render({seg("ramp", c.srcIn, c.srcOut, c.timelineStart)}, rampFactory(), c.start, c.length);
    EXPECT_EQ(frames(out), c.wantFrames);
    if (c.wantFrames == 0) continue;
    EXPECT_EQ(left(out, c.probe), c.probeSource < 0 ? 0 : ramp(c.probeSource, 0));
    EXPECT_EQ(out[static_cast<size_t>(c.probe * 2 + 1)], c.probeSource < 0 ? 0 : ramp(c.probeSource, 1));
  }
}

TEST(Mixer, PrerollSeeksAheadOfTheWindowUnlessTurnedOff) {
  struct Case {
    bool noPreroll;
    int64_t prerollTicks;
    int64_t wantSeek;
  };
  const Case cases[] = {{false, 0, 2 * S + 8 * S / 10}, {true, 0, 3 * S}, {false, S / 2, 2 * S + S / 2}, {false, 5 * S, 2 * S}};
  std::vector<int16_t> first;
  for (const Case& c : cases) {
    std::vector<int64_t> seeks;
    PcmSourceFactory factory = [&](const std::filesystem::path&) {
      return std::make_unique<SeekLog>(soundfx::makeChunks(6.0, ramp), &seeks);
    };
    MixOptions options;
    options.noPreroll = c.noPreroll;
    options.prerollTicks = c.prerollTicks;
    // Window 10..18 s over an item at 9..12 s whose source starts at 2 s.
    const std::vector<int16_t> out = render({seg("x", 2 * S, 5 * S, 9 * S)}, factory, 10 * S, 8 * S, &options);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0], c.wantSeek);
    EXPECT_EQ(left(out, 0), ramp(at(3.0), 0));  // the output starts with source time srcIn + 1 s
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);  // pre-roll material is dropped, never heard
  }
}

TEST(Mixer, OverlapsKeepTheEarlierItemAndSwitchDissolvesAtTheMiddle) {
  // Two items of one list overlapping by 0.2 s: the first keeps its sound there, the second's later
  // frames keep their positions.
  std::vector<int16_t> out = render({seg("c1000", 0, S, 0), seg("ramp", 0, S, 8 * S / 10)}, rampFactory());
  EXPECT_EQ(left(out, at(0.9)), 1000);
  EXPECT_EQ(left(out, at(1.0) - 1), 1000);
  EXPECT_EQ(left(out, at(1.0)), ramp(at(0.2), 0));
  EXPECT_EQ(left(out, at(1.5)), ramp(at(0.7), 0));
  EXPECT_EQ(frames(out), at(1.8));

  // A dissolve of 1 s between clips at 0..4 s and 3..7 s switches sound at 3.5 s.
  MixSegment a = seg("c1000", 0, 4 * S, 0);
  a.overlapAfter = S;
  MixSegment b = seg("c2000", 0, 4 * S, 3 * S);
  b.overlapBefore = S;
  out = render({a, b}, rampFactory());
  EXPECT_EQ(left(out, at(3.5) - 1), 1000);
  EXPECT_EQ(left(out, at(3.5)), 2000);
  EXPECT_EQ(frames(out), at(7.0));

  // One item with overlaps of 1 s on both sides sounds from 0.5 s after its start to 0.5 s before its end.
  MixSegment both = seg("c1000", 0, 4 * S, 0);
  both.overlapBefore = S;
  both.overlapAfter = S;
  out = render({both}, rampFactory());
  EXPECT_EQ(left(out, at(0.5) - 1), 0);
  EXPECT_EQ(left(out, at(0.5)), 1000);
  EXPECT_EQ(frames(out), at(3.5));
}

TEST(Mixer, SpeedResamplesLinearlyAndFadesInTimelineTime) {
  MixSegment fast = seg("ramp", 0, 10 * S, 0);
  fast.speed = 2.0;
  std::vector<int16_t> out = render({fast}, rampFactory());
  EXPECT_EQ(frames(out), at(5.0));  // 10 s of source in 5 s, pitch doubled
  EXPECT_EQ(left(out, 1000), ramp(2000, 0));
  EXPECT_EQ(left(out, 7777), ramp(15554, 0));

  MixSegment slow = seg("ramp", 0, S, 0);
  slow.speed = 0.5;
  out = render({slow}, rampFactory());
  EXPECT_EQ(frames(out), at(2.0));
  EXPECT_EQ(left(out, 1001), 501);  // halfway between 500 and 501, rounded away from zero

  MixSegment faded = seg("c10000", 0, 10 * S, 0);
  faded.speed = 2.0;
  faded.fadeOut = S;  // acts on the last second of the 5 s of output
  out = render({faded}, rampFactory());
  EXPECT_EQ(left(out, at(3.9)), 10000);
  EXPECT_NEAR(left(out, at(4.5)), 5000, 2);
  EXPECT_LE(std::abs(left(out, at(5.0) - 1)), 3);
}

TEST(Mixer, ReversePlaysEachTenthOfASecondBackwardsFromTheEnd) {
  MixSegment back = seg("ramp", S, 2 * S, 0);
  back.reverse = true;
  const std::vector<int16_t> out = render({back}, rampFactory());
  ASSERT_EQ(frames(out), at(1.0));
  EXPECT_EQ(left(out, 0), ramp(at(2.0) - 1, 0));      // last source frame first
  EXPECT_EQ(left(out, 4799), ramp(at(1.9), 0));       // end of the first piece
  EXPECT_EQ(left(out, 4800), ramp(at(1.9) - 1, 0));   // the next piece continues backwards
  EXPECT_EQ(left(out, at(1.0) - 1), ramp(at(1.0), 0));
}

TEST(Mixer, GainsFadesAndClamping) {
  struct Case {
    const char* name;
    const char* path;
    double volume;
    int64_t fadeIn, fadeOut;
    double probe;  // seconds
    int want;
  };
  const Case cases[] = {
      {"volume", "c10000", 0.5, 0, 0, 1.0, 5000},
      {"fade-in halfway", "c10000", 1.0, S / 2, 0, 0.25, 5000},
      {"fade-in start", "c10000", 1.0, S / 2, 0, 0.0, 0},
      {"fade-out halfway", "c10000", 1.0, 0, S / 2, 1.75, 5000},
      {"fade-out before it starts", "c10000", 1.0, 0, S / 2, 1.4, 10000},
      {"both fades and volume", "c10000", 0.5, S / 2, S / 2, 0.25, 2500},
      {"gain above full scale clamps", "c10000", 4.0, 0, 0, 1.0, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixSegment s = seg(c.path, 0, 2 * S, 0);
    s.volume = c.volume;
    s.fadeIn = c.fadeIn;
    s.fadeOut = c.fadeOut;
    EXPECT_EQ(left(render({s}, rampFactory()), at(c.probe)), c.want);
  }
  // Halves round away from zero on both sides.
  const PcmSourceFactory odd = soundfx::fakeFactory({{"odd", soundfx::makeChunks(0.1, [](int64_t, int ch) {
                                                       return static_cast<int16_t>(ch == 0 ? 3 : -3);
                                                     })}});
  MixSegment half = seg("odd", 0, S / 10, 0);
  half.volume = 0.5;
  const std::vector<int16_t> out = render({half}, odd);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
}

TEST(Mixer, TracksAddUpAndOnlyTheSumIsClamped) {
  const PcmSourceFactory f = soundfx::fakeFactory({{"loud", soundfx::constantChunks(1.0, 30000)},
                                                   {"neg", soundfx::constantChunks(1.0, -30000)},
                                                   {"c1000", soundfx::constantChunks(1.0, 1000)},
                                                   {"c2000", soundfx::constantChunks(2.0, 2000)}});
  AudioMixPlan plan;
  plan.main = {seg("loud", 0, S / 2, 0), seg("neg", 0, S / 2, S / 2)};
  plan.tracks = {{seg("loud", 0, S / 2, 0), seg("neg", 0, S / 2, S / 2)}, {}, {seg("c1000", 0, S, 0)}, {seg("c2000", 0, 2 * S, 0)}};
  MixOptions options;
  std::vector<int16_t> out;
  audiomix::renderMixPcm(options, plan, f, out, nullptr, 0, 0);
  EXPECT_EQ(frames(out), at(2.0));  // as long as the longest track
  EXPECT_EQ(left(out, at(0.25)), 32767);
  EXPECT_EQ(left(out, at(0.75)), -32768);
  EXPECT_EQ(left(out, at(1.5)), 2000);
}

TEST(Mixer, WindowsRenderedOneAfterAnotherEqualTheWholeMix) {
  // Playback renders in blocks; a block boundary must not change a single sample, for streaming,
  // stretched and reversed items alike, with fades across the boundaries.
  AudioMixPlan shortItems;
  {
    MixSegment a = seg("ramp", S / 3, 3 * S, S / 7);
    a.fadeIn = S / 2;
    a.overlapAfter = S / 2;
    MixSegment b = seg("ramp", 2 * S, 5 * S, a.timelineStart + (a.srcOut - a.srcIn) - S / 2);
    b.overlapBefore = S / 2;
    b.reverse = true;
    b.fadeOut = S;
    MixSegment c = seg("ramp", 0, 3 * S, 6 * S);
    c.speed = 1.5;
    c.volume = 0.7;
    shortItems.main = {a, b, c};
    shortItems.tracks = {{seg("ramp", S, 2 * S, S / 5)}};
  }
  // Long items at speeds other than 1 from a source that seeks: each window reads only its own
  // stretch of source, which must give the very samples a whole render gives.
  AudioMixPlan longItems;
  {
    MixSegment a = seg("gen", 73 * S / 10, 223 * S / 10, S / 8);
    a.speed = 1.5;
    a.fadeIn = S;
    a.overlapAfter = 2 * S;
    MixSegment b = seg("gen", 100 * S, 104 * S, 0);
    b.timelineStart = a.timelineStart + static_cast<int64_t>(static_cast<double>(a.srcOut - a.srcIn) / 1.5) - 2 * S;
    b.speed = 0.5;
    b.overlapBefore = 2 * S;
    b.fadeOut = 3 * S;
    MixSegment c = seg("gen", 200 * S, 233 * S, b.timelineStart + 8 * S);
    c.speed = 3.3;
    c.volume = 0.7;
    MixSegment d = seg("gen", 300 * S, 303 * S, c.timelineStart + 10 * S);  // speed 1 among them
    MixSegment over = seg("gen", 33 * S, 53 * S, 5 * S);
    over.speed = 2.0;
    longItems.main = {a, b, c, d};
    longItems.tracks = {{over}};
  }
  const PcmSourceFactory generated = [](const std::filesystem::path&) {
    return std::make_unique<soundfx::GeneratedSource>(at(600.0), [](int64_t f, int ch) { return ramp(f, ch); });
  };
  // The same through a real decoder and its seeks.
  const std::filesystem::path wav = fixtures::make(
      "mix-windows.wav", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=12", "-ac", "2", "-c:a",
                          "pcm_s16le"});
  ASSERT_FALSE(wav.empty());
  AudioMixPlan fileItems;
  {
    MixSegment slow = seg("", S / 3, 4 * S, 0);
    slow.path = wav;
    slow.speed = 0.7;
    MixSegment fast = seg("", 4 * S, 11 * S, 5 * S);
    fast.path = wav;
    fast.speed = 1.6;
    fast.fadeIn = S;
    fileItems.main = {slow, fast};
  }
  const PcmSourceFactory files = [](const std::filesystem::path& p) { return mfPcmSourceFactory(p); };
  struct Case {
    const char* name;
    const AudioMixPlan& plan;
    const PcmSourceFactory& factory;
    int64_t block;
  };
  const Case cases[] = {
      {"short items, block not a multiple of any chunk or piece", shortItems, rampFactory(), 7 * S / 10},
      {"long stretched items, playback's 8 s blocks", longItems, generated, 8 * S},
      {"long stretched items, blocks ending inside chunks", longItems, generated, 29 * S / 10},
      {"stretched items of a sound file", fileItems, files, 13 * S / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixOptions options;
    std::vector<int16_t> whole;
    audiomix::renderMixPcm(options, c.plan, c.factory, whole, nullptr, 0, 0);
    ASSERT_GT(frames(whole), at(7.0));

    std::vector<int16_t> joined;
    for (int64_t start = 0; frames(joined) < frames(whole); start += c.block) {
      std::vector<int16_t> part;
      audiomix::renderMixPcm(options, c.plan, c.factory, part, nullptr, start, c.block);
      const int64_t blockFrames = at(static_cast<double>(start + c.block) / S) - at(static_cast<double>(start) / S);
      part.resize(static_cast<size_t>(blockFrames * 2), 0);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    joined.resize(whole.size());
    int64_t firstDifference = -1;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (whole[i] != joined[i]) {
        firstDifference = static_cast<int64_t>(i / 2);
        break;
      }
    }
    EXPECT_EQ(firstDifference, -1);
  }
}

TEST(Mixer, AStretchedWindowReadsOnlyItsOwnStretchOfALongItem) {
  // An 8 s block half an hour into a two-hour clip played at double speed: the block needs 16 s of
  // source, so what the mixer reads (and holds) must stay near that, not grow with the clip. The
  // source gives up after five minutes of reading, as a reader that had to decode the whole clip
  // would run out of time or memory long before.
  int64_t delivered = 0;
  const PcmSourceFactory longClip = [&](const std::filesystem::path&) {
    return std::make_unique<soundfx::GeneratedSource>(at(7200.0), [](int64_t f, int ch) { return ramp(f, ch); },
                                                      &delivered, at(300.0));
  };
  MixSegment item = seg("long", 0, 7200 * S, 0);
  item.speed = 2.0;
  const std::vector<int16_t> out = render({item}, longClip, 1800 * S, 8 * S);
  ASSERT_EQ(frames(out), at(8.0));
  EXPECT_LT(delivered, at(16.0 + 0.2 + 0.1));  // the block, the decoder's pre-roll and one chunk
  // Output frame k of the block is item frame 1800 s + k, which plays source frame twice that.
  int64_t firstWrong = -1;
  for (int64_t k = 0; k < frames(out) && firstWrong < 0; ++k) {
    const int64_t source = 2 * (at(1800.0) + k);
    if (left(out, k) != ramp(source, 0) || out[static_cast<size_t>(2 * k + 1)] != ramp(source, 1)) firstWrong = k;
  }
  EXPECT_EQ(firstWrong, -1);
}

TEST(Mixer, MissingSourcesAndCancelLeaveSilence) {
  std::atomic<bool> cancel{true};
  MixOptions options;
  std::vector<int16_t> out = {1, 2, 3};
  audiomix::renderPcmItems(options, {seg("c1000", 0, S, 0)}, 48000, 2, rampFactory(), out, &cancel, 0, 0);
  EXPECT_TRUE(out.empty());  // cancel before the call

  MixSegment silent = seg("c1000", 0, S, 0);
  silent.hasAudio = false;
  out = render({seg("unknown", 0, S, 0), silent, seg("c2000", 0, S, 2 * S)}, rampFactory());
  EXPECT_EQ(frames(out), at(3.0));
  EXPECT_EQ(left(out, at(1.0)), 0);
  EXPECT_EQ(left(out, at(2.5)), 2000);
  EXPECT_TRUE(render({seg("c1000", 0, S, 0)}, PcmSourceFactory{}).empty());  // no factory: no sound, no crash
}

TEST(Mixer, RealFileMatchesFfmpegTrimGainAndFades) {
  const std::filesystem::path wav = fixtures::make(
      "mix-source.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
                         "sine=frequency=660:sample_rate=48000:duration=3", "-filter_complex",
                         "[0][1]amerge=inputs=2,volume=3", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(wav.empty());
  MixSegment s = seg("", S / 2, 5 * S / 2, 0);
  s.path = wav;
  s.volume = 0.8;
  s.fadeIn = 4 * S / 10;
  s.fadeOut = 6 * S / 10;
  const std::vector<int16_t> ours = render({s}, [](const std::filesystem::path& p) { return mfPcmSourceFactory(p); });

  const std::filesystem::path ref = fixtures::folder() / "mix-reference.raw";
  ASSERT_TRUE(fixtures::run({"ffmpeg", "-y", "-loglevel", "error", "-i", wav.string(), "-af",
                             "atrim=start=0.5:end=2.5,asetpts=PTS-STARTPTS,aformat=sample_fmts=dbl,volume=0.8,"
                             "afade=t=in:st=0:d=0.4:curve=tri,afade=t=out:st=1.4:d=0.6:curve=tri",
                             "-f", "s16le", "-ar", "48000", "-ac", "2", ref.string()}));
  const std::vector<int16_t> theirs = soundfx::readRaw(ref);
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 1);
}

TEST(Mixer, SourceFailureSilencesTheRestAndIsReported) {
  const std::filesystem::path wav = fixtures::make(
      "mix-fail.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(wav.empty());
  MixSegment s = seg("", 0, 2 * S, 0);
  s.path = wav;
  const PcmSourceFactory files = [](const std::filesystem::path& p) { return mfPcmSourceFactory(p); };

  MixOptions clean;
  const std::vector<int16_t> full = render({s}, files, 0, 0, &clean);
  EXPECT_FALSE(clean.sourceFailed);  // the plain end of a file is no failure
  EXPECT_EQ(frames(full), at(2.0));

  setenv("KD_CUT_DECERR", "2", 1);
  MixOptions failing;
  const std::vector<int16_t> cut = render({s}, files, 0, 0, &failing);
  unsetenv("KD_CUT_DECERR");
  EXPECT_TRUE(failing.sourceFailed);
  EXPECT_GT(frames(cut), 0);
  EXPECT_LT(frames(cut), frames(full));
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin()));  // what played before the failure is intact
}
