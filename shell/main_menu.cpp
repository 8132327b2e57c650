/*
 * Turns the editor state into a popup menu and the chosen id back into an action. showMainMenu
 * builds the items, shows them below the menu button and hands the result to runMainMenuCommand,
 * which calls a function from shellSeams() or opens a message box. The ids are the only link
 * between the list and the switch, so the two must change together. A timed wait that keeps
 * serving messages and the end of a colour pick stand apart from the menu.
 */
#include "shell/main_menu.h"

#include <chrono>
#include <thread>

#include "i18n/i18n.h"
#include "platform/message_boxes.h"
#include "platform/process_values.h"
#include "platform/ticks.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "ui/palette.h"

std::vector<platform::MenuItem> mainMenuItems(const EditorState& s) {
  const bool noClips = s.clips.empty();
  const auto& recording = shellSeams().micRecording;
  const bool recordingNow = recording && recording(s);
  // Ids do not follow the display order, so a row can move without touching the switch. The
  // textless rows carry 0, which falls to its default.
  return {
      {1, tr(u"열기…\tCtrl+O"), false, false},
      {2, tr(u"저장\tCtrl+S"), noClips, false},
      {3, tr(u"다른 이름으로 저장…"), noClips, false},
      {4, tr(u"내보내기…"), noClips, false},
      {0, u"", false, false},
      {7, tr(u"자막 파일 가져오기(.srt)…"), noClips, false},
      {10, tr(u"자동 자막 만들기…"), noClips, false},
      {8, tr(u"소리만 내보내기(.m4a)…"), noClips, false},
      {9, recordingNow ? tr(u"음성 녹음 멈추기") : tr(u"음성 녹음 시작…"), noClips, false},
      {0, u"", false, false},
      {12, tr(u"소리 파형 보이기"), false, s.showWaveforms != 0},
      {0, u"", false, false},
      {5, tr(u"단축키…"), false, false},
      {0, u"", false, false},
      {6, tr(u"정보…"), false, false},
  };
}

void showMainMenu(EditorState& s) {
  const std::vector<platform::MenuItem> items = mainMenuItems(s);
  const Point at = window::clientToScreen(s.mainWindow, Point{s.menuButtonRect.left, s.menuButtonRect.bottom});
  window::releaseCapture();
  window::bringToFront(s.mainWindow);
  const int id = platform::showPopupMenu(s.mainWindow, items, at.x, at.y);
  runMainMenuCommand(s, id);
}

void runMainMenuCommand(EditorState& s, int id) {
  const ShellSeams& seams = shellSeams();
  // A slot left empty makes its command do nothing; calling an empty std::function would throw.
  auto run = [&](const std::function<void(EditorState&)>& command) {
    if (command) command(s);
  };
  switch (id) {
    case 1: run(seams.openProjectCommand); break;
    case 2:
      if (s.media.empty()) break;
      if (!s.projectPath.empty()) {
        // Saved silently; a failure keeps the project dirty and autosave tries again.
        if (seams.saveProjectFile && seams.saveProjectFile(s, s.projectPath)) {
          s.dirty = 0;
          s.lastSaveTick = tickCount();
        }
      } else {
        run(seams.saveProjectAs);
      }
      break;
    case 3: run(seams.saveProjectAs); break;
    case 4: run(seams.runExport); break;
    case 5: showShortcutHelp(s); break;
    case 6: showAboutBox(s); break;
    case 7: run(seams.subtitleImportDialog); break;
    case 8: run(seams.exportAudioOnly); break;
    case 9: run(seams.toggleMicRecording); break;
    case 10:
      if (seams.autoCaptionCommand) seams.autoCaptionCommand(s, 0);
      break;
    case 12: run(seams.toggleWaveform); break;
    default: break;
  }
}

void showAboutBox(EditorState& s) {
  showMessage(s.mainWindow,
              tr(u"Kordane Cut\n\n내 컴퓨터에서만 도는 동영상 편집기입니다.\n로그인·계정·클라우드 업로드가 없습니다."),
              tr(u"Kordane Cut — 정보"), kMbIconInformation);
}

void showShortcutHelp(EditorState& s) {
  showMessage(s.mainWindow,
              tr(u"단축키\n\nSpace   재생 / 일시정지\nDel      선택한 클립 삭제\nCtrl+O   프로젝트 열기\nCtrl+S   프로젝트 "
                 u"저장\nCtrl+Z   되돌리기\nCtrl+Y / Ctrl+Shift+Z   다시 하기"),
              tr(u"Kordane Cut — 단축키"), kMbIconInformation);
}

void waitPumpingMessages(std::uint32_t milliseconds) {
  const std::uint64_t start = tickCount64();
  bool quitSeen = false;
  int quitCode = 0;
  // Time is tested before each round, so 0 returns without serving messages, and the sleep can
  // overrun the end: for 100 ms, seven sleeps of exactly 15 ms end at 105.
  while (tickCount64() - start < milliseconds) {
    window::pumpPendingMessages();
    if (window::quitRequested(&quitCode)) {
      quitSeen = true;
      // Cleared so that later rounds can notice another quit; quitCode keeps the latest code.
      window::clearQuitRequest();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  if (quitSeen) window::postQuit(quitCode);
}

void endDrag(EditorState& s) {
  // Read before the flags are cleared, which happens ahead of the release so that a capture change
  // reported during it finds the pick already over. Capture held by another window is left alone.
  const bool wasActive = s.eyedropperActive != 0;
  s.eyedropperActive = 0;
  s.eyedropperPressed = 0;
  if (wasActive && s.mainWindow && window::capture() == s.mainWindow) window::releaseCapture();
  if (s.mainWindow) window::invalidate(s.mainWindow);
}
