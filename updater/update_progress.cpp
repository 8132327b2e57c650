/*
 * Keeps one progress window whose state is touched only inside closures run on the user-interface
 * thread. Most calls go through runOnGuiThread and capture locals by reference, which relies on
 * the closure having ended before the call returns; download progress is posted and captures
 * copies instead. The button and the close box both lead to cancelCommand, which sets an atomic
 * flag for the updater's threads to read.
 */
#include "updater/update_progress.h"

#include <atomic>
#include <chrono>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "platform/gui_thread.h"
#include "platform/window_host.h"
#include "updater/updater_settings.h"

namespace {

// Atomic because the user-interface thread sets it while other threads may read it without a lock.
std::atomic<bool> cancelFlag{false};

// The window's state; touched only on the user-interface thread.
struct ProgressState {
  // Null before the first window and after destroyUpdateProgressWindow; a closure queued earlier
  // has to look at it again when it runs.
  platform::ProgressWindow* window = nullptr;
  bool noCancel = false;
  // Set when the window is created, not when the first byte arrives; reportDownloadProgress counts
  // its elapsed time from here.
  std::chrono::steady_clock::time_point start;
};
ProgressState& progressState() {
  static ProgressState* state = new ProgressState;  // outlives every thread that may still post
  return *state;
}

// The cancel command: once, it stops the download before its next piece.
void cancelCommand() {
  ProgressState& s = progressState();
  cancelFlag.exchange(true);
  // The button stays in view but disabled, so closeRequested also refuses a second cancel.
  platform::setProgressCancel(s.window, true, false);
  platform::setProgressText(s.window, tr(u"업데이트를 멈추는 중입니다…"));
}

// The close box counts as a cancel only while the button itself could be pressed; a required
// update, a locked window or a cancel already under way ignores it.
void closeRequested() {
  ProgressState& s = progressState();
  const platform::ProgressWindowView view = platform::progressWindowView(s.window);
  if (!s.noCancel && view.hasCancel && view.cancelVisible && view.cancelEnabled) cancelCommand();
}

}  // namespace

bool updaterCancelRequested() { return cancelFlag.load(); }

std::u16string downloadProgressText(std::int64_t doneKiB, std::int64_t totalKiB, std::int64_t elapsedMs) {
  const double elapsed = static_cast<double>(elapsedMs) / 1000.0;
  const double rate = elapsed > 0.5 ? static_cast<double>(doneKiB) / elapsed : 0.0;
  if (totalKiB > 0 && rate > 0) {
    // 10240 of 51200 KiB after 5000 ms is 2048 KiB a second; the other 40960 KiB take 20 s, shown
    // as 21. The added second keeps a nearly finished download from showing 0.
    const int secondsLeft = static_cast<int>(static_cast<double>(totalKiB - doneKiB) / rate) + 1;
    return trFormat(u"새 판을 받는 중입니다 — %.1f / %.1f MB · 남은 시간 약 %d초", static_cast<double>(doneKiB) / 1024.0,
                    static_cast<double>(totalKiB) / 1024.0, secondsLeft);
  }
  return trFormat(u"새 판을 받는 중입니다 — %.1f MB", static_cast<double>(doneKiB) / 1024.0);
}

void createUpdateProgressWindow(const std::u16string& title, bool required) {
  platform::runOnGuiThread([&] {
    ProgressState& s = progressState();
    s.noCancel = required;
    s.start = std::chrono::steady_clock::now();
    const int dpi = window::systemDpi();
    // Scales a length meant for 96 dpi, adding 48 to round to the nearest pixel: 40 at 120 dpi is
    // (4800 + 48) / 96 = 50.
    auto scale = [dpi](int v) { return (v * dpi + 48) / 96; };
    platform::ProgressWindowSpec spec;
    spec.caption = trFormat(u"%ls — 업데이트", title.c_str());
    spec.text = tr(u"새 판을 확인하는 중입니다…");
    if (!required) spec.cancelText = tr(u"취소");
    spec.font.face = installedFamilyFor(uiFontFace(), uiLanguageCode());
    spec.font.pixelHeight = scale(14);
    spec.clientWidth = scale(444);
    spec.clientHeight = scale(122);
    const int w = spec.clientWidth;
    spec.textRect = Rect{scale(16), scale(14), w - scale(16), scale(14 + 40)};
    spec.barRect = Rect{scale(16), scale(58), w - scale(16), scale(58 + 16)};
    spec.buttonRect = Rect{w - scale(96 + 16), scale(84), w - scale(16), scale(84 + 28)};
    spec.closeRequested = &closeRequested;
    spec.cancelClicked = &cancelCommand;
    // An earlier window goes first, because its only pointer is overwritten by the next line.
    platform::destroyProgressWindow(s.window);
    s.window = platform::createProgressWindow(spec);
  });
}

void destroyUpdateProgressWindow() {
  platform::runOnGuiThread([] {
    ProgressState& s = progressState();
    platform::destroyProgressWindow(s.window);
    s.window = nullptr;
  });
}

void setUpdateProgressText(const std::u16string& text) {
  platform::runOnGuiThread([&] { platform::setProgressText(progressState().window, text); });
}

void reportDownloadProgress(std::int64_t doneKiB, std::int64_t totalKiB) {
  platform::postToGuiThread([doneKiB, totalKiB] {
    ProgressState& s = progressState();
    // The window may have been destroyed between the posting and this run.
    if (!s.window) return;
    // The position is in thousandths: 512 of 2048 KiB gives 250. With an unknown total the bar is
    // left alone, which also avoids dividing by zero.
    if (totalKiB > 0)
      platform::setProgressPosition(
          s.window, static_cast<int>(static_cast<double>(doneKiB) * 1000.0 / static_cast<double>(totalKiB)));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start).count();
    platform::setProgressText(s.window, downloadProgressText(doneKiB, totalKiB, elapsed));
  });
}

void lockUpdateProgressWindow() {
  platform::runOnGuiThread([] {
    ProgressState& s = progressState();
    // Hiding the button is not enough by itself; this flag makes closeRequested refuse the close
    // box whatever the button's state.
    s.noCancel = true;
    platform::setProgressCancel(s.window, false, false);
  });
}

void startUpdateProgressMarquee() {
  platform::runOnGuiThread([] { platform::startProgressMarquee(progressState().window); });
}

void setUpdateProgressWindowVisible(bool visible) {
  platform::runOnGuiThread([visible] { platform::setProgressWindowVisible(progressState().window, visible); });
}

bool updateProgressWindowExists() {
  bool exists = false;
  platform::runOnGuiThread([&] { exists = progressState().window != nullptr; });
  return exists;
}

platform::ProgressWindowView updateProgressWindowView() {
  platform::ProgressWindowView view;
  platform::runOnGuiThread([&] { view = platform::progressWindowView(progressState().window); });
  return view;
}

void showUpdateFailure(const std::u16string& title, const std::u16string& message) {
  destroyUpdateProgressWindow();
  const std::u16string text =
      trFormat(u"%ls\n\n홈페이지에서 새 판을 받아 설치해 주십시오. 지금 홈페이지를 열까요?", message.c_str());
  // Starts as No, so the home page opens only on an actual Yes.
  int answer = platform::kAnswerNo;
  platform::runOnGuiThread([&] {
    answer = platform::askQuestion(nullptr, text, title, platform::MessageIcon::Information, false);
  });
  if (answer == platform::kAnswerYes) {
    const std::string page = updaterSettings().homePage;
    platform::runOnGuiThread([&] { platform::openWebPage(page); });
  }
}
