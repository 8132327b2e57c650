/*
 * Settles what an export will produce before a frame is made, then opens the writer with those
 * decisions. planExportJob checks the first clip, computes the spec and derives the sound flag,
 * rate control, grid and length from it and the timeline. openExportWriter relies on that filled
 * plan, so it comes after a successful planExportJob. exportFrameGrid goes through the same spec
 * computation but keeps only the rate.
 */
#include "render/export_job_plan.h"

#include <algorithm>
#include <vector>

#include "i18n/i18n.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "state/editor_state.h"

namespace {

// A main clip with sound, else a sounding item of an audible track.
bool timelineSounds(const EditorState& e) {
  const bool mainSounds = std::any_of(e.clips.begin(), e.clips.end(), [&](const Clip& c) {
    return c.asset >= 0 && static_cast<size_t>(c.asset) < e.media.size() &&
           e.media[static_cast<size_t>(c.asset)].probe.hasAudio;
  });
  if (mainSounds) return true;
  // Built only when no main clip sounds, because overlayItemHasAudio looks media up in a snapshot.
  const std::vector<MediaSourceRef> snapshot = snapshotMedia(e.media);
  for (const OverlayTrack& track : e.tracks) {
    if (track.muted) continue;
    for (const OverlayItem& item : track.items)
      if (overlayItemHasAudio(snapshot, item)) return true;
  }
  return false;
}

RateControl rateControlFor(const ExportSpec& spec, bool failIfExists) {
  RateControl rc;
  // computeExportSpec sets quality only without a custom bit rate and cbr only with one, so the
  // two branches do not compete.
  if (spec.quality >= 1) {
    rc.mode = 2;
    rc.quality = spec.quality;
  } else {
    rc.mode = spec.cbr ? 1 : 0;
  }
  rc.failIfExists = failIfExists;
  return rc;
}

}  // namespace

bool planExportJob(const EditorState& e, bool failIfExists, ExportJobPlan& plan, std::u16string* error) {
  if (e.clips.empty() || e.media.empty()) {
    setExportError(error, tr(u"내보낼 클립이 없습니다."));
    return false;
  }
  const int32_t firstAsset = e.clips[0].asset;
  // Only the first clip is checked: its picture sets the output size and, at the source rate, the
  // frame rate.
  if (firstAsset < 0 || static_cast<size_t>(firstAsset) >= e.media.size() ||
      !e.media[static_cast<size_t>(firstAsset)].probe.ok) {
    setExportError(error, tr(u"영상을 열 수 없습니다."));
    return false;
  }
  // Starts from defaults because computeExportSpec writes quality only when it is asked for; a
  // reused plan would otherwise keep its old value.
  plan.spec = ExportSpec{};
  if (!prepareExportPlan(e, &plan.spec, kExportMotionWaitMs)) {
    setExportError(error, tr(u"내보내기 규격을 셀 수 없습니다."));
    return false;
  }
  plan.withSound = plan.spec.audio && timelineSounds(e);
  plan.rateControl = rateControlFor(plan.spec, failIfExists);
  plan.grid = FrameGrid{plan.spec.fpsNum, plan.spec.fpsDen};
  plan.length = timelineDuration(e.clips, e.tracks);
  return true;
}

FrameGrid exportFrameGrid(const EditorState& e) {
  if (e.clips.empty() || e.media.empty()) return {};
  ExportSettingsInput settings = exportSettingsFromUi(e);
  // With motionOff set the measuring pass is skipped, so the bit rate differs from the export's
  // while the rate stays the same.
  settings.motionOff = true;
  settings.motionEstimate = nullptr;
  ExportSpec spec;
  if (!computeExportSpec(snapshotMedia(e.media), e.clips, e.tracks, e.texts, settings, &spec)) return {};
  return FrameGrid{spec.fpsNum, spec.fpsDen};
}

bool openExportWriter(EditorState& e, const ExportJobPlan& plan, const std::filesystem::path& output,
                      ExportProgress* progress, Mp4Writer& writer, std::u16string* error) {
  const ExportSpec& spec = plan.spec;
  const bool opened = writer.openWith(output, spec.width, spec.height, spec.fpsNum, spec.fpsDen, spec.bitRate,
                                      plan.withSound ? kExportAudioRate : 0, plan.withSound ? 2 : 0, plan.rateControl);
  // Stored before the result is tested: a failed opening may already have created the file, and
  // the runner deletes it only when this is set.
  if (progress != nullptr) progress->outputCreated.store(writer.createdFile() ? 1 : 0);
  if (!opened) {
    setExportError(error, writer.error.c_str());
    writer.abort();
    return false;
  }
  if (progress != nullptr) {
    progress->cbrApplied.store(writer.cbrApplied() ? 1 : 0);
  } else {
    e.exportCbrApplied = writer.cbrApplied() ? 1 : 0;
  }
  return true;
}
