#pragma once
// The numbers of one export: output size, frame rate, video bit rate and whether a sound track is
// written. The bit rate is modelled from the output pixel rate, the project's complexity, the
// measured motion of the sources and the bit rate the sources carry, then scaled by the rate mode
// and clamped. Recomputed at every use (export, settings window, size optimiser); stored nowhere.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "project/records.h"

struct EditorState;

// Label rows of the three choices (project/presets.h holds the translated labels).
inline constexpr int32_t kExportHeights[6] = {0, 480, 720, 1080, 1440, 2160};
inline constexpr int32_t kExportRates[6] = {0, 24, 30, 60, 25, 50};
inline constexpr int32_t kMinExportBitRate = 300'000;
inline constexpr int32_t kMaxExportBitRate = 40'000'000;

// "Original" of a film whose first clip is a still picture: the picture's size fitted within the
// largest preset's frame, its shape kept (a video's own size is kept as it is).
inline constexpr int32_t kStillOriginalBoxWidth = 3840;
inline constexpr int32_t kStillOriginalBoxHeight = kExportHeights[5];

struct ExportSettingsInput {
  int32_t resolution = 0;  // 0 source size, 1..5 heights of kExportHeights
  int32_t fps = 0;         // 0 source rate, 1..5 rates of kExportRates
  int32_t rateMode = 1;    // 0 lowered, 1 recommended, 2 higher, 3 custom
  int32_t kbps = 0;        // custom bit rate
  int32_t cbr = 0;
  int32_t includeAudio = 1;
  double rateFactor = 0;  // lower bound of the complexity factor (size optimiser: 1.4)
  bool motionOff = false;
  bool oldRateControl = false;
  int32_t quality = 0;  // 1..100 asks for the encoder's quality mode
  // (media path, media duration) -> motion estimate; negative when unknown.
  std::function<double(const std::filesystem::path&, int64_t)> motionEstimate;
};

struct ExportSpec {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fpsNum = 0;
  int32_t fpsDen = 0;
  int32_t bitRate = 0;  // bit/s
  bool audio = false;
  bool clamped = false;
  bool anchored = false;
  bool custom = false;
  bool cbr = false;
  int32_t quality = 0;
  double motion = 1.0;
};

// The source bit-rate anchor: a length-weighted mean of what each source's bits per pixel would
// cost at the output pixel rate.
struct SourceRateAccumulator {
  double pixelRate = 0;
  double sum = 0;
  double weight = 0;
  double maximum = 0;
};

// `motionWaitMs`: how long to wait for a source's motion estimate that is still being measured
// (0: take what is there; only the export waits).
ExportSettingsInput exportSettingsFromUi(const EditorState& editor, int32_t motionWaitMs = 0);
bool prepareExportPlan(const EditorState& editor, ExportSpec* out, int32_t motionWaitMs = 0);

// How long an export's plan waits for a source's motion estimate that is still being measured:
// the bit rate depends on it, and an export is where waiting is worth it.
inline constexpr int32_t kExportMotionWaitMs = 8000;
bool computeExportSpec(const std::vector<MediaSourceRef>& snapshot, const std::vector<Clip>& clips,
                       const std::vector<OverlayTrack>& tracks, const std::vector<TextItem>& texts,
                       const ExportSettingsInput& settings, ExportSpec* out);
void accumulateSourceBitrate(SourceRateAccumulator& acc, const std::vector<MediaSourceRef>& snapshot, int32_t index,
                             int64_t length);
int64_t estimateExportBytes(const EditorState& editor);

// The cached motion estimate of a video: starts measuring it in the background when it has none,
// waits up to `waitMs` for the result, and gives -2 when there is none.
double motionEstimateFor(const std::filesystem::path& path, int64_t duration, int32_t waitMs);

// Digits of a switch value: non-digits are skipped, every digit does value = value * 10 + digit.
// Only the first `bufferChars` - 1 characters are looked at (the fixed buffers of the readers).
int64_t switchDigits(const char* name, int32_t bufferChars);
