/*
 * Runs one export from the interface thread: it starts the worker on a temporary file, keeps the
 * window responsive meanwhile, then moves the film into place or removes the temporary file. The
 * loop in runExportJob pumps messages, turns the counters of the shared ExportProgress into
 * overlay texts, and passes Escape, the cancel button and a quit on as a cancel request. The
 * outcome and the worker's error text are read only after the join.
 */
#include "render/export_runner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>

#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "platform/switches.h"
#include "platform/temporary_files.h"
#include "platform/test_pause.h"
#include "render/export_job.h"
#include "state/editor_state.h"

namespace {

uint32_t tickMs() {
  // Cut to 32 bits, the count wraps to 0 after about 49.7 days, so only unsigned differences
  // between two ticks are meaningful.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool oldExportSwitch() {
  // Read once, at the first call; a later change of the variable is not seen.
  static const bool on = std::getenv("KD_CUT_OLDEXPORT") != nullptr;
  return on;
}

// Swallows keyboard and mouse input for the whole job; ESC and a press on the overlay's cancel
// button cancel it. Everything else (paint, timers, close) goes on as usual.
class ExportInputFilter : public QObject {
 public:
  ExportInputFilter(EditorState& editor, ExportProgress& progress) : editor_(editor), progress_(progress) {}

  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        // This only asks: the job ends when the worker notices the flags. A repeated key press
        // stores the same values again and changes nothing.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) progress_.requestCancel();
        return true;
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && editor_.busyShown) {
          const QPointF p = mouse->position();
          const Rect& r = editor_.busyCancelRect;
          const int x = static_cast<int>(p.x());
          const int y = static_cast<int>(p.y());
          // An empty rectangle matches nothing, and the right and bottom edges lie outside: with
          // left 100 and right 180, x = 179 cancels and x = 180 does not.
          if (r.left < r.right && r.top < r.bottom && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            progress_.requestCancel();
            editor_.busyCancelClicked = 1;
          }
        }
        return true;
      }
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
        return true;
      default:
        return QObject::eventFilter(target, event);
    }
  }

 private:
  EditorState& editor_;
  ExportProgress& progress_;
};

void showOverlay(EditorState& e, const std::u16string& title, const std::u16string& status, int32_t percent) {
  raiseBusyOverlay(e, title, status, percent);
  if (exportRunnerServices().repaint) exportRunnerServices().repaint(e);
}

void endOverlay(EditorState& e) {
  if (exportRunnerServices().endBusyOverlay) exportRunnerServices().endBusyOverlay(e);
  e.busyCancelClicked = 0;
  if (exportRunnerServices().repaint) exportRunnerServices().repaint(e);
}

}  // namespace

ExportRunnerServices& exportRunnerServices() {
  // One record for the whole program, made at first use. A hook may stay empty, so the code here
  // tests each one before calling it.
  static ExportRunnerServices services;
  return services;
}

void exportOverlayTexts(int32_t phase, bool cancel, int64_t written, int64_t total, std::u16string& title,
                        std::u16string& status, int32_t& percent) {
  // -1 stands for no known percentage; only the frame-counting branch replaces it. A cancel is
  // tested first, so its text wins over that of any phase.
  percent = -1;
  if (cancel) {
    title = tr(u"내보내기 — 취소하는 중");
    status = tr(u"지금까지 만든 것을 지우고 있습니다");
  } else if (phase == 2) {
    title = tr(u"내보내는 중 — 소리");
    status = tr(u"소리를 섞는 중입니다(진행률을 알 수 없습니다)");
  } else if (phase == 3) {
    title = tr(u"내보내는 중 — 소리");
    status = tr(u"소리를 쓰는 중입니다");
  } else if (phase >= 4) {
    title = tr(u"내보내는 중 — 마무리");
    status = tr(u"파일을 마무리하는 중입니다");
  } else if (total < 1) {
    title = tr(u"내보내는 중");
    status = tr(u"준비하는 중입니다");
  } else {
    title = tr(u"내보내는 중");
    // The text takes int values, so both counts are capped below the int limit; the percentage
    // uses the uncapped ones.
    const int64_t shownWritten = std::min<int64_t>(written, 2'000'000'000);
    const int64_t shownTotal = std::min<int64_t>(total, 2'000'000'000);
    status = trFormat(u"영상 %d / %d 장", static_cast<int>(shownWritten), static_cast<int>(shownTotal));
    // The branch above took totals below 1, so this cannot divide by zero. 450 of 1800 frames give
    // 25.
    percent = static_cast<int32_t>(written * 100 / total);
  }
}

int runExportJob(EditorState& editor, const std::filesystem::path& target, bool targetExisted,
                 const FileIdentity& agreed, std::u16string* error, std::filesystem::path* leftOver) {
  if (translationRun.load()) return kExportFailed;
  // This path renders straight onto the target on the calling thread, with no temporary file,
  // overlay or cancel; without a progress record, openExportWriter stores the CBR result in the
  // editor itself.
  if (oldExportSwitch()) return renderExport(editor, target, error, nullptr) ? kExportDone : kExportFailed;

  if (target.has_parent_path()) sweepStaleTempExports(target.parent_path());
  // The writer creates the temporary file exclusively; a file that somehow holds the name already
  // makes the job fail and is never deleted as if it were ours.
  std::filesystem::path temp;
  tempExportPath(target, &temp);
  // Once moved into place, removed or reported as left over, the file is no longer ours to remove.
  const platform::TemporaryFileScope tempFile(temp);
  const ExportRunnerServices& services = exportRunnerServices();
  // Every sticker picture gets its one load attempt here, on the interface thread: the worker's
  // rasteriser then only reads slots that are settled, and the slots carry no lock.
  for (int32_t i = 0; i < kStickerPictureCount; ++i) loadStickerImage(i);

  // Lives on this stack while the worker and activeExport point to it, so the function must not
  // return before the join and the clearing of activeExport.
  ExportProgress progress;
  progress.reset();
  activeExport.store(&progress);
  editor.exporting = 1;
  editor.refusedDuringExport = 0;
  editor.closeAfterExport = 0;

  std::u16string workerError;
  // The worker owns this record once the thread has started; if std::thread throws, it is still
  // ours and the catch block frees it.
  auto* start = new ExportJobStart{&editor, temp, &workerError, &progress};
  std::thread worker;
  try {
    worker = std::thread(exportWorkerThread, start);
  } catch (...) {
    // No thread could be made: nothing ran, so nothing stays set.
    delete start;
    editor.exporting = 0;
    activeExport.store(nullptr);
    if (error != nullptr && error->empty()) *error = tr(u"내보내기 작업을 시작하지 못했습니다.");
    return kExportFailed;
  }

  showOverlay(editor, tr(u"내보내기"), tr(u"시작하는 중입니다"), -1);
  ExportInputFilter filter(editor, progress);
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) app->installEventFilter(&filter);
  bool quitSeen = false;
  int quitCode = 0;
  // A cancel does not leave the loop: it goes on until the worker reports that it has finished.
  while (progress.finished.load() == 0) {
    // After a quit has been seen, messages are no longer pumped and the overlay stays as it is;
    // the loop only waits for the worker to stop.
    if (!quitSeen) {
      if (services.pumpMessages) services.pumpMessages();
      else if (app != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (services.quitSeen && services.quitSeen(&quitCode)) {
        quitSeen = true;
        progress.requestCancel();
      }
      std::u16string title, status;
      int32_t percent = -1;
      exportOverlayTexts(progress.phase.load(), progress.cancel.load() != 0, progress.framesWritten.load(),
                         progress.framesTotal.load(), title, status, percent);
      // Repaints only when a text or the percentage has changed, not on every 60 ms pass.
      if (title != editor.busyTitle || status != editor.busyStatus || percent != editor.busyPercent) {
        showOverlay(editor, title, status, percent);
      }
    }
    if (services.expireBusyNote) services.expireBusyNote(editor, tickMs());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // `finished` is set while the worker is still running, so the join is what makes workerError
  // readable without a lock.
  worker.join();
  if (app != nullptr) app->removeEventFilter(&filter);

  editor.exportCbrApplied = progress.cbrApplied.load();
  editor.exportQualityApplied = progress.qualityApplied.load();
  editor.exporting = 0;
  activeExport.store(nullptr);
  endOverlay(editor);
  // The quit taken out by the loop is handed back only now, with the exporting flag and
  // activeExport already cleared.
  if (quitSeen && services.repostQuit) services.repostQuit(quitCode);

  const int32_t outcome = progress.outcome.load();
#ifdef KD_EXPORT_TEST_SEAMS
  // The tests end the program here, the film whole in its temporary file and not yet in place.
  waitAtTestPause("KD_EXPORTTEST_PAUSE");
#endif
  // The outcome decides, not the cancel flag: a cancel that came too late to stop the worker still
  // leaves a finished film, which is put in place.
  if (outcome == kExportDone) {
    const int commit = commitTempExport(temp, target, targetExisted, agreed);
    if (commit == kCommitMoved) return kExportDone;
    if (leftOver != nullptr) *leftOver = temp;
    if (error != nullptr) {
      if (commit == kCommitAppeared) {
        *error = tr(u"그 사이에 같은 이름의 파일이 생겼습니다. 덮어쓰지 않았습니다.");
      } else if (commit == kCommitDifferent) {
        *error = tr(u"덮어써도 좋다고 하신 그 파일이 아닙니다. 덮어쓰지 않았습니다.");
      } else {
        *error = tr(u"결과 파일을 제자리에 넣지 못했습니다.");
      }
    }
    return kExportFailed;
  }
  std::error_code ec;
  // remove() also returns false when the file is already gone, so the second test reports only one
  // that is still there. symlink_status looks at the entry itself and does not follow a link.
  if (progress.outputCreated.load() != 0 && !std::filesystem::remove(temp, ec) &&
      std::filesystem::exists(std::filesystem::symlink_status(temp, ec)) && leftOver != nullptr) {
    *leftOver = temp;
  }
  if (error != nullptr && error->empty()) *error = workerError;
  // An outcome the worker left at 0, or any other unexpected value, counts as a failure.
  return outcome == kExportCancelled || outcome == kExportFailed ? outcome : kExportFailed;
}
