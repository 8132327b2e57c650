#include "editor/load_progress.h"

#include <chrono>
#include <cstdint>

#include "editor/busy_job_pump.h"
#include "editor/busy_notes.h"
#include "i18n/i18n.h"
#include "platform/window_host.h"
#include "state/editor_state.h"

namespace {

// How often the count is repainted: a repaint of the whole window per file would cost a project of
// hundreds of small files more than its files.
constexpr std::chrono::milliseconds kRepaintPeriod{50};

class WindowLoadProgress final : public LoadProgress {
 public:
  explicit WindowLoadProgress(EditorState& st) : st_(st), pump_(&st) { st_.importing = 1; }

  ~WindowLoadProgress() override {
    st_.importing = 0;
    endBusyOverlay(&st_);
    st_.busyCancelClicked = 0;
    if (quit_) window::postQuit(quitCode_);
  }

  bool step(int done, int total) override {
    const auto now = std::chrono::steady_clock::now();
    if (done == 0 || now - lastShown_ >= kRepaintPeriod) {
      showBusyProgress(st_, tr(u"프로젝트를 여는 중입니다…"), trFormat(u"파일 %d / %d", done + 1, total),
                       total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : -1);
      lastShown_ = now;
    }
    const BusyPumpPass pass = pump_.passQueued();
    if (pass.quit) {
      quit_ = true;
      quitCode_ = pass.quitCode;
    }
    return !pass.cancel;
  }

 private:
  EditorState& st_;
  BusyJobPump pump_;
  std::chrono::steady_clock::time_point lastShown_{};
  bool quit_ = false;
  int quitCode_ = 0;
};

}  // namespace

std::unique_ptr<LoadProgress> windowLoadProgress(EditorState& st) { return std::make_unique<WindowLoadProgress>(st); }
