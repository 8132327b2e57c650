/*
 * Closes an export once its frames and sound have been handed over. renderExport first calls
 * writeExportFigures, which is purely diagnostic, then finishExport, which decides between
 * success, cancellation and failure. The writer is aborted on every path, after finalize unless
 * the run was cancelled.
 */
#include "render/export_finish.h"

#include <cstdio>
#include <cstdlib>

#include "i18n/i18n.h"
#include "media/mp4_writer.h"
#include "platform/files.h"
#include "render/export_job.h"
#include "state/editor_state.h"

void writeExportFigures(const ExportFigures& f, const Mp4Writer& writer) {
  // An empty value counts as unset.
  const char* dump = std::getenv("KD_CUT_DUMP");
  if (dump == nullptr || dump[0] == '\0') return;
  // The current memory is read here, after the mix has been joined; -1 stays in the line when it
  // cannot be read.
  int32_t memMix = -1, peakAll = -1;
  processMemoryMb(&memMix, &peakAll);
  char line[400];
  std::snprintf(line, sizeof line,
                "exptime frames=%d decodeMs=%d composeMs=%d encodeMs=%d audioMs=%d mixMs=%d mem0=%d memVid=%d "
                "memMix=%d peakVid=%d peakAll=%d inEnc=%d inMux=%d hr=0x%08X\n",
                static_cast<int>(f.frames), static_cast<int>(f.decodeMs), static_cast<int>(f.composeMs),
                static_cast<int>(f.encodeMs), static_cast<int>(f.audioMs), static_cast<int>(f.mixMs), f.memStart,
                f.memFrames, memMix, f.peakFrames, peakAll, static_cast<int>(f.inEncoder), static_cast<int>(f.inMuxer),
                static_cast<unsigned>(writer.lastError()));
  platform::appendToFile(dump, line);
}

bool finishExport(EditorState& e, Mp4Writer& writer, ExportProgress* progress, const ExportEnding& ending,
                  std::u16string* error) {
  // With 300 frames needed, 299 pass and 298 fail. A timeline of length 0 skips the test.
  bool ok = ending.ok;
  // One frame short of the end is the rounding of the frame grid; more is a loss.
  if (ok && ending.length >= 1 && ending.frames + 1 < ending.framesNeeded) {
    ok = false;
    setExportError(error, tr(u"타임라인 끝까지 기록하지 못했습니다(길이가 모자랍니다)."));
  }
  // Cancelling takes precedence over failure and skips finalize. A request arriving after this
  // test is not looked at again here.
  if (progress != nullptr && progress->cancel.load() != 0) {
    progress->phase.store(4);
    progress->qualityApplied.store(writer.qualityApplied() ? 1 : 0);
    progress->outcome.store(2);
    writer.abort();
    setExportError(error, tr(u"내보내기를 취소했습니다."));
    return false;
  }
  if (progress != nullptr) progress->phase.store(4);
  // finalize runs even when frames are missing, but cannot turn that into success.
  const bool finished = writer.finalize();
  const bool result = ok && finished;
  const bool qualityApplied = writer.qualityApplied();
  if (progress != nullptr) {
    progress->qualityApplied.store(qualityApplied ? 1 : 0);
  } else {
    e.exportQualityApplied = qualityApplied ? 1 : 0;
  }
  // Also runs after a successful finalize, so abort must leave a finished file intact.
  writer.abort();
  // setExportError keeps the first message, so these general ones appear only when no earlier
  // cause was recorded.
  if (!result) setExportError(error, ok ? tr(u"인코딩 마무리에 실패했습니다.") : tr(u"일부 프레임을 기록하지 못했습니다."));
  // Stored after the message, so whoever sees 3 here finds the error text already set.
  if (progress != nullptr) progress->outcome.store(result ? 1 : 3);
  return result;
}
