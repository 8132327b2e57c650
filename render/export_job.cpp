#include "render/export_job.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "i18n/i18n.h"
#include "media/mp4_writer.h"
#include "project/frame_grid.h"
#include "platform/files.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/export_clip_decoding.h"
#include "render/export_composition.h"
#include "render/export_finish.h"
#include "render/export_frame_pipeline.h"
#include "render/export_job_plan.h"
#include "render/export_sound_stage.h"
#include "state/editor_state.h"

std::atomic<ExportProgress*> activeExport{nullptr};

void ExportProgress::reset() {
  cancel.store(0);
  cancelMix.store(false);
  phase.store(0);
  framesWritten.store(0);
  framesTotal.store(0);
  finished.store(0);
  outcome.store(0);
  cbrApplied.store(0);
  qualityApplied.store(0);
  outputCreated.store(0);
}

void setExportError(std::u16string* error, std::u16string_view text) {
  if (error != nullptr && error->empty()) *error = text;
}

const char16_t* caughtExportFailureText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return tr(u"메모리가 모자라 내보내기를 멈췄습니다.");
  } catch (...) {
    return tr(u"내보내는 중 오류가 나서 멈췄습니다.");
  }
}

void cancelActiveExport() {
  if (ExportProgress* job = activeExport.load()) job->requestCancel();
}

int64_t exportFramesTotal(int64_t length, const FrameGrid& grid) { return framesBefore(grid, length); }

void processMemoryMb(int32_t* privateMb, int32_t* peakMb) {
  int32_t current = -1;
  int32_t peak = -1;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) current = static_cast<int32_t>(kb >> 10);
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kb) == 1) peak = static_cast<int32_t>(kb >> 10);
  }
  if (privateMb != nullptr) *privateMb = current;
  if (peakMb != nullptr) *peakMb = peak;
}

namespace {

bool oldNaSwitch() {
  static const bool on = std::getenv("KD_CUT_OLDNA") != nullptr;
  return on;
}
const char* diagPath(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}
void appendDiag(const char* path, const std::string& line) {
  if (path != nullptr) platform::appendToFile(path, line);
}

// The frame at which a main clip's time `t` falls: the first that starts at or after it, or with
// KD_CUT_OLDNA the nearest one.
int64_t clipFrameAt(const FrameGrid& grid, int64_t t) {
  return oldNaSwitch() ? nearestFrame(grid, t) : framesBefore(grid, t);
}

// Frames of a main clip on the output's frame grid, those the previous clip's dissolve writes
// included.
int64_t clipFrameCount(int64_t start, int64_t length, const FrameGrid& grid) {
  return std::max<int64_t>(0, clipFrameAt(grid, start + length) - clipFrameAt(grid, start));
}

// A frame's length in ticks, rounded down: what the diagnostic lines call the frame duration.
int64_t frameLength(const FrameGrid& grid) {
  return grid.valid() ? int64_t{grid.den} * kTicksPerSecond / grid.num : 0;
}

const char16_t* decodeFailedText() {
  return tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다.");
}

// One export on its way: the stages it drives and where it stands on the output's frame grid.
struct ExportRun {
  EditorState& editor;
  const ExportJobPlan& plan;
  ExportProgress* progress = nullptr;
  std::u16string* error = nullptr;
  FramePipeline* pipeline = nullptr;
  ExportComposer* composer = nullptr;
  MainClipPictures* pictures = nullptr;
  ExportSoundStage* sound = nullptr;
  bool ok = true;
  int64_t outIdx = 0;            // frames handed on so far
  int64_t previousEndFrame = 0;  // the frame grid's end of the previous main clip
  int64_t clipStart = 0;         // the timeline start of the main clip at hand, carried from clip to clip
  double decodeMs = 0;
  const char* naDiag = diagPath("KD_CUT_NADIAG");

  bool cancelled() const { return progress != nullptr && progress->cancel.load() != 0; }
  bool stopped() const { return cancelled() || pipeline->writeFailed.load(); }
  void fail(const char16_t* text) {
    ok = false;
    setExportError(error, text);
  }
};

// One main clip on the output's frame grid.
struct ClipFrameSpan {
  int64_t start = 0;   // timeline start
  int64_t length = 0;
  int64_t first = 0;   // the output frame of the clip's first frame
  int64_t frames = 0;  // frames of the clip, counted from its first
  int64_t skip = 0;    // its first frames, already written by the previous clip's dissolve
};

ClipFrameSpan clipFrameSpan(ExportRun& run, int32_t i, ExportDissolve& dissolve) {
  const std::vector<Clip>& clips = run.editor.clips;
  const FrameGrid& grid = run.plan.grid;
  ClipFrameSpan span;
  span.start = run.clipStart;
  span.length = clipDuration(clips[static_cast<size_t>(i)]);
  const int64_t end = span.start + span.length;
  const int64_t fA = framesBefore(grid, span.start);
  const int64_t fB = framesBefore(grid, end);
  const int64_t ov = transitionOverlap(clips, i);
  const int64_t ovFrames = std::max<int64_t>(0, fB - framesBefore(grid, end - ov));
  span.skip = i == 0 ? 0 : std::max<int64_t>(0, run.previousEndFrame - fA);
  span.first = clipFrameAt(grid, span.start);
  span.frames = clipFrameCount(span.start, span.length, grid);
  run.previousEndFrame = fB;
  if (run.naDiag != nullptr) {
    char line[256];
    std::snprintf(line, sizeof line, "na ci=%d tlA=%d tlB=%d fA=%d fB=%d nA=%d frameDurHns=%d durHns=%d\n", i,
                  static_cast<int>(span.start), static_cast<int>(end), static_cast<int>(fA), static_cast<int>(fB),
                  static_cast<int>(span.frames), static_cast<int>(frameLength(grid)), static_cast<int>(span.length));
    appendDiag(run.naDiag, line);
  }

  const EditorState& e = run.editor;
  dissolve.overlap = ov;
  dissolve.firstFrame = span.frames - ovFrames;
  if (static_cast<size_t>(i) + 1 < clips.size() && ov >= 1) {
    dissolve.next = &clips[static_cast<size_t>(i) + 1];
    dissolve.nextStart = run.clipStart + clipStartStep(clips, i);
    if (dissolve.next->asset >= 0 && static_cast<size_t>(dissolve.next->asset) < e.media.size())
      dissolve.nextMedia = &e.media[static_cast<size_t>(dissolve.next->asset)];
  }
  return span;
}

// Composes the clip's frame `a` from `source` (null: the still picture) and hands it on; false
// when the export cannot go on with this clip.
bool handOnMainFrame(ExportRun& run, int32_t i, const ClipFrameSpan& span, ExportDissolve& dissolve, int64_t a,
                     const VideoPicture* source) {
  MainFrameRequest request;
  request.clips = &run.editor.clips;
  request.index = i;
  request.clipStart = span.start;
  request.clipLength = span.length;
  request.frame = a;
  request.now = frameStartTick(run.plan.grid, run.outIdx);
  request.source = source;
  request.still = run.pictures->still;
  request.dissolve = &dissolve;
  int32_t k = 0;
  FrameSlot& slot = run.pipeline->take(k);
  const ComposedFrame composed = composeMainFrame(*run.composer, request, slot);
  if (!composed.ok) {
    run.pipeline->giveBack(k);
    run.fail(decodeFailedText());
    return false;
  }
  run.pipeline->submit(k, request.now, composed.asIs, composed.same);
  ++run.outIdx;
  return !run.stopped();
}

// The frames of main clip i. False when its source cannot be opened, which ends the export.
bool exportMainClip(ExportRun& run, int32_t i) {
  const EditorState& e = run.editor;
  const Clip& clip = e.clips[static_cast<size_t>(i)];
  if (clip.asset < 0 || static_cast<size_t>(clip.asset) >= e.media.size()) return true;
  const MediaRecord& media = e.media[static_cast<size_t>(clip.asset)];
  ExportDissolve dissolve;
  const ClipFrameSpan span = clipFrameSpan(run, i, dissolve);
  if (!run.pictures->begin(clip, media, clip.asset)) {
    // A clip that cannot be opened replaces any earlier message: it is the cause to report.
    if (run.error != nullptr) *run.error = tr(u"디코더를 열 수 없습니다.");
    run.ok = false;
    return false;
  }
  decodeNextStillAhead(e, i, run.composer->width, run.composer->height);
  for (int64_t a = 0; a < span.frames; ++a) {
    // What the timeline shows at the frame's start, as the preview samples it there.
    const int64_t want = clipShownTime(clip, frameStartTick(run.plan.grid, span.first + a) - span.start);
    const VideoPicture* source = nullptr;
    const MainPictureRead read = run.pictures->read(clip, media, want, run.progress, run.decodeMs, source);
    if (read == MainPictureRead::cancelled) break;
    if (read == MainPictureRead::failed) {
      run.fail(decodeFailedText());
      break;
    }
    if (a < span.skip) continue;
    if (source == nullptr && (run.pictures->still == nullptr || !run.pictures->still->ok)) {
      run.fail(decodeFailedText());
      break;
    }
    if (!handOnMainFrame(run, i, span, dissolve, a, source)) break;
  }
  return true;
}

// Overlays, texts and stickers that last past the main track, on black.
void exportTail(ExportRun& run) {
  const FrameGrid& grid = run.plan.grid;
  appendDiag(run.naDiag, "tail outIdx=" + std::to_string(run.outIdx) + " projDur=" + std::to_string(run.plan.length) +
                             " frameDur=" + std::to_string(frameLength(grid)) + "\n");
  const int64_t frames = framesBefore(grid, run.plan.length);
  while (run.outIdx < frames && run.ok && !run.stopped()) {
    const int64_t t = frameStartTick(grid, run.outIdx);
    int32_t k = 0;
    composeTailFrame(*run.composer, t, run.pipeline->take(k).picture);
    run.pipeline->submit(k, t, nullptr, nullptr);
    ++run.outIdx;
  }
}

// Ends the stages after the composer, the mix and the sound's encoding. An export that stops
// early encodes no further sound.
void joinStages(ExportRun& run) {
  run.pipeline->finish();
  if (run.pipeline->writeFailed.load()) run.ok = false;
  joinExportSound(*run.sound, !run.ok || run.cancelled());
}

// The figures of the frames; the sound's are added once it is all written.
ExportFigures figuresOf(const ExportRun& run, const FrameStageFigures& stages) {
  ExportFigures f;
  f.frames = run.outIdx;
  f.decodeMs = run.decodeMs + run.composer->decodeMs;
  f.composeMs = run.composer->composeMs;
  f.encodeMs = stages.convertMs + stages.encodeMs;
  f.inEncoder = stages.inEncoder;
  f.inMuxer = stages.inMuxer;
  return f;
}

}  // namespace

bool renderExport(EditorState& editor, const std::filesystem::path& output, std::u16string* error,
                  ExportProgress* progress) {
  ExportJobPlan plan;
  if (!planExportJob(editor, progress != nullptr, plan, error)) return false;
  Mp4Writer writer;
  if (!openExportWriter(editor, plan, output, progress, writer, error)) return false;
  const int32_t W = plan.spec.width;
  const int32_t H = plan.spec.height;
  int32_t memStart = -1;
  processMemoryMb(&memStart, nullptr);

  ExportRun run{editor, plan, progress, error};
  ExportSoundStage sound;
  startExportSound(sound, editor, writer, progress, run.ok);
  if (progress != nullptr) {
    progress->framesTotal.store(exportFramesTotal(plan.length, plan.grid));
    progress->phase.store(1);
  }
  ExportComposer composer(editor, plan.length, W, H, plan.grid, progress);
  MainClipPictures pictures;
  pictures.frameWidth = W;
  pictures.frameHeight = H;
  FramePipeline pipeline;
  pipeline.start(FrameStageInputs{W, H, plan.grid, &writer, progress, &sound});
  run.pipeline = &pipeline;
  run.composer = &composer;
  run.pictures = &pictures;
  run.sound = &sound;

  for (int32_t i = 0; static_cast<size_t>(i) < editor.clips.size() && !run.stopped(); ++i) {
    if (!exportMainClip(run, i)) {
      joinStages(run);
      writer.abort();
      return false;
    }
    run.clipStart += clipStartStep(editor.clips, i);
  }
  if (run.ok) exportTail(run);

  // Every frame handed on is written (or the export stopped), and the sound is mixed.
  joinStages(run);
  ExportFigures figures = figuresOf(run, pipeline.figures);
  figures.memStart = memStart;
  processMemoryMb(&figures.memFrames, &figures.peakFrames);
  if (!writeRemainingSound(sound, writer)) run.ok = false;
  if (!sound.mixOk) {
    run.ok = false;
    if (!sound.mixError.empty()) setExportError(error, sound.mixError);
  }
  figures.audioMs = sound.writeMs;
  figures.mixMs = sound.audio.mixMs;
  writeExportFigures(figures, writer);
  const ExportEnding ending{run.ok, run.outIdx, exportFramesTotal(plan.length, plan.grid), plan.length};
  return finishExport(editor, writer, progress, ending, error);
}

void exportWorkerThread(ExportJobStart* start) {
  // No apartment to enter here: the media layer needs no per-thread start-up. No exception may
  // leave the thread, or the whole program would end: one that reaches here fails the export with
  // its message, and the runner removes the temporary file.
  ExportProgress* progress = start->progress;
  try {
    renderExport(*start->editor, start->output, start->error, progress);
  } catch (...) {
    setExportError(start->error, caughtExportFailureText());
    if (progress != nullptr && progress->outcome.load() == 0) progress->outcome.store(3);
  }
  delete start;
  if (progress != nullptr) progress->finished.store(1);
}
