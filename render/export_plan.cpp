#include "render/export_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <mutex>

#include "media/motion_estimate.h"
#include "platform/switches.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/frame_fit.h"
#include "state/editor_state.h"

int64_t switchDigits(const char* name, int32_t bufferChars) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  int64_t result = 0;
  const size_t limit = bufferChars > 1 ? static_cast<size_t>(bufferChars - 1) : 0;
  for (size_t i = 0; i < limit && value[i] != '\0'; ++i) {
    const char c = value[i];
    if (c < '0' || c > '9') continue;
    // Saturate rather than overflow on absurd inputs.
    if (result > (INT64_MAX - 9) / 10) return INT64_MAX;
    result = result * 10 + (c - '0');
  }
  return result;
}

double motionEstimateFor(const std::filesystem::path& path, int64_t duration, int32_t waitMs) {
  MotionCache& cache = motionCache();
  // Starts a measurement only when the path has neither a result nor one running.
  estimateMotionAsync(path, duration);
  std::unique_lock<std::mutex> lock(cache.mutex);
  if (waitMs > 0) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const int64_t wait = static_cast<int64_t>(waitMs) * 1'000'000;
    const int64_t deadline = now > INT64_MAX - wait ? INT64_MAX : now + wait;
    waitMotionEstimate(lock, deadline, path);
  }
  const auto found = cache.results.find(path.native());
  return found == cache.results.end() ? -2.0 : found->second;
}

static bool oldRateControlSwitch() {
  static const bool on = std::getenv("KD_CUT_OLDRC") != nullptr;
  return on;
}

ExportSettingsInput exportSettingsFromUi(const EditorState& editor, int32_t motionWaitMs) {
  ExportSettingsInput in;
  in.resolution = editor.exportResolution;
  in.fps = editor.exportFps;
  in.rateMode = editor.exportQuality;
  in.kbps = editor.exportKbps;
  in.cbr = editor.exportCbr;
  in.includeAudio = editor.exportAudio;
  in.rateFactor = editor.exportRateFactor;
  in.motionOff = isTestMode() && std::getenv("KD_CUT_MOTION0") != nullptr;
  in.oldRateControl = oldRateControlSwitch();
  in.quality = static_cast<int32_t>(std::min<int64_t>(switchDigits("KD_CUT_QUALITY", 16), INT32_MAX));
  in.motionEstimate = [motionWaitMs](const std::filesystem::path& path, int64_t duration) {
    return motionEstimateFor(path, duration, motionWaitMs);
  };
  return in;
}

bool prepareExportPlan(const EditorState& editor, ExportSpec* out, int32_t motionWaitMs) {
  if (out == nullptr || editor.clips.empty() || editor.media.empty()) return false;
  const ExportSettingsInput settings = exportSettingsFromUi(editor, motionWaitMs);
  const std::vector<MediaSourceRef> snapshot = snapshotMedia(editor.media);
  return computeExportSpec(snapshot, editor.clips, editor.tracks, editor.texts, settings, out);
}

static bool validIndex(const std::vector<MediaSourceRef>& snapshot, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < snapshot.size();
}

// The length a clip or media item contributes: the fixed length when set, else its source span
// at its speed.
static int64_t itemLength(const Clip& clip) {
  if (clip.fixedDuration > 0) return clip.fixedDuration;
  if (clip.speed <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(clip.srcOut - clip.srcIn) / clip.speed);
}

void accumulateSourceBitrate(SourceRateAccumulator& acc, const std::vector<MediaSourceRef>& snapshot, int32_t index,
                             int64_t length) {
  if (length <= 0 || !validIndex(snapshot, index)) return;
  const MediaSourceRef& m = snapshot[static_cast<size_t>(index)];
  if (m.isImage || m.audioOnly) return;
  double f = 0;
  if (!m.ok || m.videoBitRate <= 0 || m.width <= 0 || m.height <= 0) {
    f = acc.pixelRate * 0.1;
  } else {
    const double g = static_cast<double>(m.width) * m.height * (m.fps > 0.5 ? m.fps : 30.0);
    if (g <= 0) return;
    f = acc.pixelRate / g * m.videoBitRate;
  }
  acc.sum += static_cast<double>(length) * f;
  acc.weight += static_cast<double>(length);
  acc.maximum = std::max(acc.maximum, f);
}

namespace {

// The output size of a resolution choice for a film whose first clip is `first`: the preset's
// height with the first clip's shape, or its own size ("Original", a still's fitted within the
// largest preset's frame); never wider or taller than the frame limit, even and at least 16.
PictureSize exportFrameSize(const MediaSourceRef& first, int32_t resolution) {
  int64_t W = first.width;
  int64_t H = first.height;
  if (resolution >= 1 && resolution <= 5) {
    const int32_t c = kExportHeights[resolution];
    if (c != H) {
      W = static_cast<int64_t>(static_cast<double>(W) / static_cast<double>(H) * c + 0.5);
      H = c;
    }
  } else if (first.isImage && (W > kStillOriginalBoxWidth || H > kStillOriginalBoxHeight)) {
    // A photo's own size is no film size: 24 megapixels a frame take the encoder about a second
    // each and few players open the file. Its film is made at most as large as the largest preset.
    const FittedSize fitted = fittedSizeInBox(W, H, kStillOriginalBoxWidth, kStillOriginalBoxHeight);
    W = fitted.width;
    H = fitted.height;
  }
  if (W > kMaxPictureSide || H > kMaxPictureSide) {
    // A preset's height given to a picture of extreme shape (a 16384 x 2 panorama) would ask for a
    // frame millions of pixels wide, which no encoder opens: held within the frame limit instead.
    const FittedSize fitted = fittedSizeInBox(W, H, kMaxPictureSide, kMaxPictureSide);
    W = fitted.width;
    H = fitted.height;
  }
  return PictureSize{std::max(16, static_cast<int32_t>(W) & ~1), std::max(16, static_cast<int32_t>(H) & ~1)};
}

}  // namespace

bool computeExportSpec(const std::vector<MediaSourceRef>& snapshot, const std::vector<Clip>& clips,
                       const std::vector<OverlayTrack>& tracks, const std::vector<TextItem>& texts,
                       const ExportSettingsInput& settings, ExportSpec* out) {
  if (out == nullptr || clips.empty() || snapshot.empty()) return false;
  if (!validIndex(snapshot, clips[0].asset)) return false;
  const MediaSourceRef& first = snapshot[static_cast<size_t>(clips[0].asset)];
  if (!first.ok || first.width <= 0 || first.height <= 0) return false;

  const PictureSize size = exportFrameSize(first, settings.resolution);
  const int32_t W = size.width;
  const int32_t H = size.height;

  int32_t fpsNum = 0;
  int32_t fpsDen = 0;
  double fps = 0;
  if (settings.fps >= 1 && settings.fps <= 5) {
    fpsNum = kExportRates[settings.fps] * 1000;
    fpsDen = 1000;
    fps = kExportRates[settings.fps];
  } else if (!(first.fps >= 1)) {
    // Below one frame a second the rate is a damaged header's (a time scale of 0 reads as 1/512),
    // not a video's: taken as unknown, as a missing one is, so the export keeps the timeline's
    // length instead of one frame shown for minutes.
    fpsNum = 30030;
    fpsDen = 1001;
    fps = 30;
  } else {
    fpsNum = static_cast<int32_t>(std::min(first.fps * 1001 + 0.5, 2.0e9));
    fpsDen = 1001;
    fps = first.fps;
  }

  const double P = static_cast<double>(H) * W * fps;
  const double base = P * 0.01;

  SourceRateAccumulator acc;
  acc.pixelRate = P;
  for (const Clip& clip : clips) accumulateSourceBitrate(acc, snapshot, clip.asset, itemLength(clip));
  for (const OverlayTrack& track : tracks) {
    for (const OverlayItem& item : track.items) {
      if (item.kind == kItemVideo) accumulateSourceBitrate(acc, snapshot, item.clip.asset, itemLength(item.clip));
    }
  }
  double A = 0;
  if (acc.weight > 0) A = std::max(acc.sum / acc.weight, acc.maximum * 0.5);

  double complexity = texts.empty() ? 1.0 : 1.15;
  if (!tracks.empty()) complexity += 0.25;
  const bool effects = std::any_of(clips.begin(), clips.end(), [](const Clip& c) {
    return c.maskShape != 0 || c.chromaKey != 0 || c.animIn >= 1 || c.animOut >= 1 || c.animCombo >= 1;
  });
  if (effects) complexity += 0.2;
  complexity = std::max(settings.rateFactor, std::min(complexity, 1.6));

  double motion = 1.0;
  if (!settings.motionOff) {
    double lengths = 0;
    double total = 0;
    auto measure = [&](const Clip& clip) {
      const int64_t length = itemLength(clip);
      if (length <= 0 || !validIndex(snapshot, clip.asset)) return;
      const MediaSourceRef& m = snapshot[static_cast<size_t>(clip.asset)];
      if (m.isImage || m.audioOnly || !m.ok) return;
      double e = settings.motionEstimate ? settings.motionEstimate(m.path, m.duration) : 1.0;
      e = e < 0 ? 1.0 : e / 0.08;
      e = std::clamp(e, 1.0, 6.0);
      lengths += static_cast<double>(length);
      total += e * static_cast<double>(length);
    };
    for (const Clip& clip : clips) measure(clip);
    for (const OverlayTrack& track : tracks) {
      for (const OverlayItem& item : track.items) {
        if (item.kind == kItemVideo) measure(item.clip);
      }
    }
    if (lengths > 0) motion = total / lengths;
  }

  double B = base * complexity * motion;
  const double F = A > 0 ? A * 1.15 : P * 0.1;
  const int32_t mode = settings.rateMode >= 0 && settings.rateMode <= 3 ? settings.rateMode : 1;
  if (settings.oldRateControl) B = std::max(B, F);
  bool custom = false;
  if (mode == 3) {
    const int64_t wanted = static_cast<int64_t>(settings.kbps) * 1000;
    if (wanted > 0) {
      B = static_cast<double>(wanted);
      custom = true;
    }
  } else {
    static constexpr double kModeScale[3] = {0.6, 1.0, 2.0};
    B *= kModeScale[mode];
    if (mode == 2 && !settings.oldRateControl) B = std::max(B, F);
  }

  out->anchored = A > 0;
  out->custom = custom;
  out->cbr = custom && settings.cbr != 0;
  if (settings.quality >= 1 && settings.quality <= 100 && !custom) out->quality = settings.quality;
  out->clamped = B < kMinExportBitRate || B > kMaxExportBitRate;
  out->bitRate = static_cast<int32_t>(std::min(std::max(B, static_cast<double>(kMinExportBitRate)),
                                               static_cast<double>(kMaxExportBitRate)));
  out->width = W;
  out->height = H;
  out->fpsNum = fpsNum;
  out->fpsDen = fpsDen;
  out->motion = motion;

  bool audio = false;
  if (settings.includeAudio != 0) {
    for (const Clip& clip : clips) {
      if (validIndex(snapshot, clip.asset) && snapshot[static_cast<size_t>(clip.asset)].hasAudio) audio = true;
    }
    for (const OverlayTrack& track : tracks) {
      if (track.muted) continue;
      for (const OverlayItem& item : track.items) {
        if (!validIndex(snapshot, item.clip.asset)) continue;
        if (item.kind == kItemSound) audio = true;
        if (item.kind == kItemVideo && snapshot[static_cast<size_t>(item.clip.asset)].hasAudio) audio = true;
      }
    }
  }
  out->audio = audio;
  return true;
}

int64_t estimateExportBytes(const EditorState& editor) {
  ExportSpec spec;
  spec.motion = 1.0;
  if (!prepareExportPlan(editor, &spec)) return 0;
  const double T = static_cast<double>(timelineDuration(editor.clips, editor.tracks)) / 10'000'000.0;
  return static_cast<int64_t>((spec.bitRate * T + (spec.audio ? T * 128'000 : 0)) * 0.125);
}
