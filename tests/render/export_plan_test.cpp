// The export plan's arithmetic on worked projects: size, frame rate, modelled bit rate, source
// anchor, rate modes, clamps and the sound decision.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/export_plan.h"

namespace {

MediaSourceRef video(int w, int h, double fps, int bitRate, bool sound = false) {
  MediaSourceRef m;
  m.ok = true;
  m.width = w;
  m.height = h;
  m.fps = fps;
  m.videoBitRate = bitRate;
  m.hasAudio = sound;
  m.duration = 100'000'000;
  m.path = "/v/a.mp4";
  return m;
}

Clip clipOf(int asset, int64_t seconds = 10) {
  Clip c;
  c.asset = asset;
  c.srcOut = seconds * kTicksPerSecond;
  return c;
}

ExportSettingsInput settings(int resolution, int rateMode, int fps = 0) {
  ExportSettingsInput s;
  s.resolution = resolution;
  s.rateMode = rateMode;
  s.fps = fps;
  s.motionEstimate = [](const std::filesystem::path&, int64_t) { return 0.04; };
  return s;
}

ExportSpec plan(const std::vector<MediaSourceRef>& media, const std::vector<Clip>& clips, const ExportSettingsInput& s,
                const std::vector<OverlayTrack>& tracks = {}, const std::vector<TextItem>& texts = {}) {
  ExportSpec spec;
  EXPECT_TRUE(computeExportSpec(media, clips, tracks, texts, s, &spec));
  return spec;
}

TEST(ExportPlan, WorkedFullHdAtNtscRate) {
  const std::vector<MediaSourceRef> media{video(1920, 1080, 30000.0 / 1001.0, 8'000'000)};
  const ExportSpec rec = plan(media, {clipOf(0)}, settings(3, 1));
  EXPECT_EQ(rec.width, 1920);
  EXPECT_EQ(rec.height, 1080);
  EXPECT_EQ(rec.fpsNum, 30000);
  EXPECT_EQ(rec.fpsDen, 1001);
  EXPECT_EQ(rec.bitRate, 621458);
  EXPECT_TRUE(rec.anchored);
  EXPECT_FALSE(rec.clamped);
  EXPECT_DOUBLE_EQ(rec.motion, 1.0);  // 0.04 / 0.08 = 0.5, raised to 1

  // "더 높게": twice the model, but never below the source anchor plus 15 %.
  EXPECT_EQ(plan(media, {clipOf(0)}, settings(3, 2)).bitRate, 9'200'000);
  EXPECT_EQ(plan(media, {clipOf(0)}, settings(3, 0)).bitRate, 372875);
}

TEST(ExportPlan, SizesAndRates) {
  struct Case {
    int w, h;
    double fps;
    int resolution, fpsChoice;
    int wantW, wantH, wantNum, wantDen;
  } cases[] = {
      {1280, 720, 25, 3, 0, 1920, 1080, 25025, 1001},  // upscaled by height, width rounded
      {17, 9, 25, 0, 0, 16, 16, 25025, 1001},          // odd and tiny: even and at least 16
      {640, 480, 0, 0, 0, 640, 480, 30030, 1001},      // no rate (a picture): 30
      {640, 480, 1.0 / 512, 0, 0, 640, 480, 30030, 1001},  // below 1 fps (a time scale of 0): unknown
      {640, 480, 0.999, 0, 0, 640, 480, 30030, 1001},
      {640, 480, 1, 0, 0, 640, 480, 1001, 1001},       // 1 fps is a rate
      {640, 480, 25, 0, 2, 640, 480, 30000, 1000},     // fixed 30 fps
      {1920, 1080, 25, 3, 4, 1920, 1080, 25000, 1000}, // same height keeps the width
      {1001, 701, 24, 2, 0, 1028, 720, 24024, 1001},
  };
  for (const Case& c : cases) {
    const ExportSpec s = plan({video(c.w, c.h, c.fps, 0)}, {clipOf(0)}, settings(c.resolution, 1, c.fpsChoice));
    EXPECT_EQ(s.width, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.wantH) << c.w << "x" << c.h;
    EXPECT_EQ(s.fpsNum, c.wantNum) << c.w << "x" << c.h;
    EXPECT_EQ(s.fpsDen, c.wantDen) << c.w << "x" << c.h;
  }
}

// "Original" of a film that starts with a photo is at most the largest preset's frame, shape kept
// (a video keeps its own size); a preset's width from a picture of extreme shape stays within the
// frame limit, shape kept as far as the smallest side of 16 allows.
TEST(ExportPlan, FrameSizesOfPhotosAndExtremeShapes) {
  struct Case {
    bool still;
    int w, h;
    int resolution;
    int wantW, wantH;
  } cases[] = {
      {true, 6000, 4000, 0, 3240, 2160},    // a camera's 24 megapixels
      {true, 4000, 6000, 0, 1440, 2160},    // the same, upright
      {true, 8000, 6000, 0, 2880, 2160},    // a phone's 48
      {true, 8192, 8192, 0, 2160, 2160},
      {true, 16384, 4096, 0, 3840, 960},    // a panorama: as wide as the box
      {true, 3840, 2160, 0, 3840, 2160},
      {true, 1920, 1080, 0, 1920, 1080},    // never enlarged
      {true, 16384, 2, 0, 3840, 16},
      {true, 2, 16384, 0, 16, 2160},
      {false, 6000, 4000, 0, 6000, 4000},   // a video keeps its own size
      {false, 7680, 4320, 0, 7680, 4320},
      {true, 6000, 4000, 2, 1080, 720},
      {true, 16384, 4096, 5, 8640, 2160},
      {true, 16384, 2, 1, 16384, 16},       // 3,932,160 wide by the preset's height alone
      {true, 16384, 2, 5, 16384, 16},
      {true, 16384, 2150, 5, 16384, 2150},  // 16,460 wide by the preset's height
      {true, 2, 16384, 1, 16, 480},
      {false, 16000, 2000, 5, 16384, 2048},
  };
  for (const Case& c : cases) {
    MediaSourceRef first = video(c.w, c.h, 30, 0);
    first.isImage = c.still;
    const ExportSpec s = plan({first}, {clipOf(0)}, settings(c.resolution, 1));
    EXPECT_EQ(s.width, c.wantW) << (c.still ? "photo " : "video ") << c.w << "x" << c.h << " choice " << c.resolution;
    EXPECT_EQ(s.height, c.wantH) << (c.still ? "photo " : "video ") << c.w << "x" << c.h << " choice " << c.resolution;
  }
}

TEST(ExportPlan, CustomRateQualityAndClamp) {
  const std::vector<MediaSourceRef> media{video(1920, 1080, 30000.0 / 1001.0, 8'000'000)};
  ExportSettingsInput custom0 = settings(3, 3);
  custom0.cbr = 1;
  const ExportSpec noKbps = plan(media, {clipOf(0)}, custom0);
  EXPECT_EQ(noKbps.bitRate, 621458);  // no multiplier, not custom
  EXPECT_FALSE(noKbps.custom);
  EXPECT_FALSE(noKbps.cbr);

  ExportSettingsInput custom = custom0;
  custom.kbps = 5000;
  custom.quality = 85;
  const ExportSpec fixed = plan(media, {clipOf(0)}, custom);
  EXPECT_EQ(fixed.bitRate, 5'000'000);
  EXPECT_TRUE(fixed.custom);
  EXPECT_TRUE(fixed.cbr);
  EXPECT_EQ(fixed.quality, 0);

  ExportSettingsInput quality = settings(3, 1);
  quality.quality = 85;
  EXPECT_EQ(plan(media, {clipOf(0)}, quality).quality, 85);

  // A static picture at 480p lowered: the model falls below the floor.
  MediaSourceRef still = video(640, 480, 0, 0);
  still.isImage = true;
  const ExportSpec low = plan({still}, {clipOf(0)}, settings(0, 0));
  EXPECT_EQ(low.bitRate, 300'000);
  EXPECT_TRUE(low.clamped);
  EXPECT_FALSE(low.anchored);
}

TEST(ExportPlan, ComplexityMotionAndSound) {
  std::vector<MediaSourceRef> media{video(1280, 720, 30, 0, true), video(1280, 720, 30, 0)};
  media[1].path = "/v/b.mp4";
  std::vector<OverlayTrack> tracks(1);
  OverlayItem sound;
  sound.kind = kItemSound;
  sound.clip = clipOf(1);
  tracks[0].items.push_back(sound);
  Clip masked = clipOf(1);
  masked.maskShape = 2;

  ExportSettingsInput s = settings(0, 1);
  s.motionEstimate = [](const std::filesystem::path& p, int64_t) { return p == "/v/b.mp4" ? 0.8 : -1.0; };
  // 1.15 (texts) + 0.25 (a track) + 0.2 (mask) capped at 1.6; motion (10 * 1 + 10 * 6) / 20 = 3.5.
  const ExportSpec spec = plan(media, {clipOf(0), masked}, s, tracks, {TextItem()});
  const double P = 1280.0 * 720 * 30;
  EXPECT_NEAR(spec.motion, 3.5, 1e-9);
  EXPECT_NEAR(spec.bitRate, P * 0.01 * 1.6 * 3.5, 1);
  EXPECT_TRUE(spec.audio);

  // The optimiser's lower bound on complexity.
  s.rateFactor = 1.4;
  s.motionOff = true;
  EXPECT_NEAR(plan({video(1280, 720, 30, 0)}, {clipOf(0)}, s).bitRate, P * 0.01 * 1.4, 1);

  // Sound: the switch off, or only a muted track's sound item.
  s.includeAudio = 0;
  EXPECT_FALSE(plan(media, {clipOf(0)}, s).audio);
  s.includeAudio = 1;
  tracks[0].muted = true;
  EXPECT_FALSE(plan(media, {clipOf(1)}, s, tracks).audio);
}

TEST(ExportPlan, RefusesWhatCannotBePlanned) {
  ExportSpec spec;
  spec.bitRate = 7;
  const ExportSettingsInput s = settings(0, 1);
  MediaSourceRef broken = video(1280, 720, 30, 0);
  broken.ok = false;
  EXPECT_FALSE(computeExportSpec({}, {clipOf(0)}, {}, {}, s, &spec));
  EXPECT_FALSE(computeExportSpec({video(1280, 720, 30, 0)}, {}, {}, {}, s, &spec));
  EXPECT_FALSE(computeExportSpec({broken}, {clipOf(0)}, {}, {}, s, &spec));
  EXPECT_FALSE(computeExportSpec({video(1280, 720, 30, 0)}, {clipOf(3)}, {}, {}, s, &spec));
  EXPECT_FALSE(computeExportSpec({video(1280, 720, 30, 0)}, {clipOf(0)}, {}, {}, s, nullptr));
  EXPECT_EQ(spec.bitRate, 7);
}

TEST(ExportPlan, SwitchDigitsSkipLettersAndKeepTheBuffer) {
  ::setenv("KD_TEST_DIGITS", "1x5y0ms", 1);
  EXPECT_EQ(switchDigits("KD_TEST_DIGITS", 24), 150);
  ::setenv("KD_TEST_DIGITS", "123456789012345678901234567", 1);
  EXPECT_EQ(switchDigits("KD_TEST_DIGITS", 16), 123456789012345);
  ::unsetenv("KD_TEST_DIGITS");
  EXPECT_EQ(switchDigits("KD_TEST_DIGITS", 16), 0);
}

}  // namespace
