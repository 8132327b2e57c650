/*
 * Runs synthetic sound through the mixer, compares chosen samples with values worked out by hand
 * and packs the verdicts into one text line; a second path renders a whole project plan and
 * measures its loudness. Segments start from defaultSegment, sound comes from small fake sources,
 * and both meet in renderPcmItems or renderMixPcm, which get their sources through a factory. The
 * checks count in interleaved stereo at 48 kHz, so index 2f is the left sample of frame f. Times
 * are in ticks of 100 ns: 1,000,000 ticks are 4800 frames.
 */
#include "automation/audio_selfcheck.h"

#include <cmath>
#include <cstdio>

#include "media/audiomix_mixer.h"
#include "platform/files.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "state/editor_state.h"

namespace {

MixSegment defaultSegment() {
  MixSegment s;
  s.hasAudio = true;
  return s;
}

PcmChunk chunkOf(int64_t start, int64_t duration, std::vector<int16_t> samples) {
  PcmChunk c;
  c.time = start;
  c.duration = duration;
  c.samples = std::move(samples);
  return c;
}

std::vector<int16_t> frames(int64_t count, int16_t value) {
  return std::vector<int16_t>(static_cast<std::size_t>(count * 2), value);
}

std::vector<int16_t> mixOne(const MixSegment& segment, std::vector<PcmChunk> chunks) {
  std::vector<int16_t> out;
  audioSelfTestMix(segment, FakePcmSource(std::move(chunks)), out);
  return out;
}

// An index past the end fails the check instead of being read, so a mix that came out too short
// reports 0.
bool at(const std::vector<int16_t>& s, std::size_t i, int16_t value) { return i < s.size() && s[i] == value; }

// Frames and the sums of squares of a gold recording; false when it cannot be opened or read (a
// folder, a FIFO or a device under the name is not waited on).
bool readGold(const std::filesystem::path& path, double& sumL, double& sumR, int64_t& count) {
  std::string bytes;
  if (!platform::readWholeFile(path, bytes)) return false;
  std::size_t pos = 0;
  // Each record is a 24-byte header, with the payload size as 8 little-endian bytes at offset 16,
  // then 16-bit stereo frames. A size beyond the remaining bytes ends the loop, so pos never
  // passes the end and the unsigned subtraction cannot wrap. Records before such a stop still
  // count.
  while (bytes.size() - pos >= 24) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + 16 + i])) << (8 * i);
    if (static_cast<int64_t>(n) < 0 || n > bytes.size() - pos - 24) break;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.data() + pos + 24);
    for (uint64_t f = 0; f < n / 4; ++f) {
      const auto l = static_cast<int16_t>(d[f * 4] | (d[f * 4 + 1] << 8));
      const auto r = static_cast<int16_t>(d[f * 4 + 2] | (d[f * 4 + 3] << 8));
      sumL += static_cast<double>(l) * l;
      sumR += static_cast<double>(r) * r;
    }
    count += static_cast<int64_t>(n / 4);
    pos += 24 + static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PcmChunk makeConstantPcmChunk(int64_t start, int64_t duration, int16_t value, int32_t channels) {
  const auto count = static_cast<int64_t>(std::nearbyint(static_cast<double>(duration) / 10000000.0 * 48000.0));
  return chunkOf(start, duration, std::vector<int16_t>(static_cast<std::size_t>(std::max<int64_t>(0, count) * channels), value));
}

std::unique_ptr<FakePcmSource> makeFakePcmSourceA() {
  return std::make_unique<FakePcmSource>(std::vector<PcmChunk>{chunkOf(0, 20000, frames(96, 6000))});
}

std::unique_ptr<FakePcmSource> makeFakePcmSourceB(const std::filesystem::path& path) {
  const int16_t v = path == "N" ? -30000 : 30000;
  return std::make_unique<FakePcmSource>(std::vector<PcmChunk>{chunkOf(0, 1000000, frames(4800, v))});
}

std::vector<MixSegment> makeTestPcmSources(int16_t value) {
  MixSegment s = defaultSegment();
  // Only the sign of value is carried on, as a path that makeFakePcmSourceB turns back into 30000
  // or -30000.
  s.path = value > 0 ? "P" : "N";
  s.srcOut = 1000000;
  return {s};
}

void audioSelfTestMix(const MixSegment& segment, const FakePcmSource& source, std::vector<int16_t>& out) {
  // The factory holds its own copy of the chunks, so each call can build a new source from the
  // full list.
  const std::vector<PcmChunk> chunks = source.chunks;
  const PcmSourceFactory cloneFakePcmSource = [chunks](const std::filesystem::path&) {
    return std::unique_ptr<audiomix::IPcmSource>(std::make_unique<FakePcmSource>(chunks));
  };
  audiomix::MixOptions options;
  out.clear();
  audiomix::renderPcmItems(options, {segment}, 48000, 2, cloneFakePcmSource, out, nullptr, 0, 0);
}

std::string audioSelfTestLine() {
  MixSegment seg = defaultSegment();
  seg.srcOut = 100000;
  std::vector<int16_t> s = mixOne(seg, {chunkOf(0, 100000, frames(480, -32768))});
  const int passthru = !s.empty() && s.front() == -32768 && s.back() == -32768;

  seg.volume = 2.0;
  s = mixOne(seg, {chunkOf(0, 100000, frames(480, 20000))});
  // 20000 at volume 2 is 40000, which must stop at 32767 rather than wrap to a negative value.
  const int clamp = !s.empty() && s.front() == 32767;

  MixSegment slow = defaultSegment();
  slow.srcOut = 10000;
  slow.speed = 0.5;
  s = mixOne(slow, {chunkOf(0, 417, {1000, 1000, 2000, 2000})});
  // At half speed output frame f reads source position f / 2. Positions 0, 0.5 and 1 give 1000,
  // 1500 and 2000; position 1.5 lies past the last frame and must carry on the slope of the last
  // two, giving 2500.
  const int eof2 = s.size() >= 8 && s[0] == 1000 && s[2] == 1500 && s[4] == 2000 && s[6] == 2500;
  s = mixOne(slow, {chunkOf(0, 208, {1000, 1000})});
  // A single frame has no neighbour to interpolate with; the expected result is no output at all.
  const int eof1 = s.empty();

  MixSegment first = defaultSegment(), second = defaultSegment();
  first.srcOut = second.srcOut = 20000;
  // 1001 ticks are 4.8 frames, so the overlap from 18999 to 20000 begins between two frames. The
  // check is that no left sample is 0, as a hole at the seam would be.
  first.overlapAfter = 1001;
  second.timelineStart = 18999;
  second.overlapBefore = 1001;
  audiomix::MixOptions options;
  const PcmSourceFactory fakePcmSourceFactoryA = [](const std::filesystem::path&) {
    return std::unique_ptr<audiomix::IPcmSource>(makeFakePcmSourceA());
  };
  s.clear();
  audiomix::renderPcmItems(options, {first, second}, 48000, 2, fakePcmSourceFactoryA, s, nullptr, 0, 0);
  int oddov = !s.empty();
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    if (s[i] == 0) oddov = 0;

  MixSegment longSeg = defaultSegment();
  longSeg.srcOut = 5000000;
  s = mixOne(longSeg, {chunkOf(0, 1000000, frames(4800, 5000)), chunkOf(3000000, 1000000, frames(4800, 5000))});
  // Frames 2400, 9600 and 16800: inside the first chunk, in the silent gap from 0.1 s to 0.3 s,
  // and inside the second chunk.
  const int discont = at(s, 4800, 5000) && at(s, 19200, 0) && at(s, 33600, 5000);
  s = mixOne(longSeg, {chunkOf(0, 1000000, frames(4800, 4000)), makeConstantPcmChunk(500000, 1000000, 8000, 2)});
  // The second chunk starts at frame 2400, halfway through the first. Frame 3600, covered by both,
  // must keep the first one's 4000, and frame 6000 has the second's 8000. The total is 7200
  // frames, not 9600, so the shared stretch counts once.
  const int overlap = at(s, 7200, 4000) && at(s, 12000, 8000) && s.size() == 14400;

  AudioMixPlan plan;
  plan.main = makeTestPcmSources(30000);
  plan.tracks = {makeTestPcmSources(30000), makeTestPcmSources(-30000)};
  const PcmSourceFactory fakePcmSourceFactoryB = [](const std::filesystem::path& path) {
    return std::unique_ptr<audiomix::IPcmSource>(makeFakePcmSourceB(path));
  };
  s.clear();
  audiomix::MixOptions satOptions;
  audiomix::renderMixPcm(satOptions, plan, fakePcmSourceFactoryB, s, nullptr, 0, 0);
  const int satVal = s.empty() ? 0 : s.front();
  // 30000 + 30000 - 30000 is 30000 only if clamping waits for the full sum; clamping after the
  // first addition would leave 32767 - 30000 = 2767.
  const int sat = satVal == 30000;
  const int all = passthru && clamp && eof2 && eof1 && oddov && discont && overlap && sat;
  char line[256];
  std::snprintf(line, sizeof line,
                "audioselftest passthru=%d clamp=%d eof2=%d eof1=%d oddov=%d discont=%d overlap=%d sat=%d satVal=%d "
                "ALL=%d\n",
                passthru, clamp, eof2, eof1, oddov, discont, overlap, sat, satVal, all);
  return line;
}

std::string projectAudioLine(const AudioMixPlan& plan, const PcmSourceFactory& factory,
                             const std::filesystem::path& gold) {
  std::vector<int16_t> s;
  audiomix::MixOptions options;
  audiomix::renderMixPcm(options, plan, factory, s, nullptr, 0, plan.totalLength);
  const std::size_t count = s.size() / 2;
  double sumL = 0, sumR = 0;
  int zcL = 0, zcR = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const int l = s[f * 2], r = s[f * 2 + 1];
    sumL += static_cast<double>(l) * l;
    sumR += static_cast<double>(r) * r;
    if (f > 0) {
      const int pl = s[f * 2 - 2], pr = s[f * 2 - 1];
      // 0 counts as positive: 5, 0, 5 has no crossing and 5, -1 has one.
      if ((l < 0) != (pl < 0)) ++zcL;
      if ((r < 0) != (pr < 0)) ++zcR;
    }
  }
  const double rmsL = count ? std::sqrt(sumL / static_cast<double>(count)) : 0.0;
  const double rmsR = count ? std::sqrt(sumR / static_cast<double>(count)) : 0.0;
  double goldL = -1, goldR = -1;
  // Stays -1 when no reference was read, which keeps that case apart from 0, a comparison that
  // failed.
  int goldCmp = -1;
  double gSumL = 0, gSumR = 0;
  int64_t gFrames = 0;
  if (!gold.empty() && readGold(gold, gSumL, gSumR, gFrames)) {
    goldL = gFrames ? std::sqrt(gSumL / static_cast<double>(gFrames)) : 0.0;
    goldR = gFrames ? std::sqrt(gSumR / static_cast<double>(gFrames)) : 0.0;
    // Both channels must lie within 5% of the reference: against 1000, 1040 passes and 1060 does
    // not. The floor of 1 avoids dividing by zero for a silent reference.
    goldCmp = std::fabs(rmsL - goldL) / std::max(goldL, 1.0) <= 0.05 && std::fabs(rmsR - goldR) / std::max(goldR, 1.0) <= 0.05;
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "audiodump frames=%d rmsL=%d rmsR=%d zcL=%d zcR=%d goldRmsL=%d goldRmsR=%d goldCmp=%d\n",
                static_cast<int>(count), static_cast<int>(rmsL), static_cast<int>(rmsR), zcL, zcR,
                static_cast<int>(goldL), static_cast<int>(goldR), goldCmp);
  return line;
}

bool runAudioSelfTest(const std::filesystem::path& path) {
  // The result tells whether the line was appended, not whether the checks passed. Without a path
  // the mixer is not run.
  return !path.empty() && platform::appendToFile(path, audioSelfTestLine());
}

bool dumpProjectAudio(const EditorState& state, const std::filesystem::path& path) {
  if (path.empty()) return false;
  const AudioMixPlan plan = buildAudioMixPlan(assetSnapshot(state), state.clips, state.tracks);
  const std::filesystem::path gold(wideToUtf8(envString("KD_CUT_AUDIOGOLD")));
  return platform::appendToFile(path, projectAudioLine(plan, &mfPcmSourceFactory, gold));
}
