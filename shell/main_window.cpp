#include "shell/main_window.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/busy_notes.h"
#include "editor/media_import.h"
#include "editor/playback.h"
#include "editor/preview_pane.h"
#include "i18n/i18n.h"
#include "media/audiomix_audio_out.h"
#include "media/media_libraries.h"
#include "platform/dialogs.h"
#include "platform/frame_image.h"
#include "platform/message_boxes.h"
#include "platform/pointer_log.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "platform/utilities.h"
#include "platform/window_host.h"
#include "shell/handed_files.h"
#include "shell/main_menu.h"
#include "shell/window_shape.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "ui/draw_primitives.h"
#include "ui/palette.h"
#include "ui/settings.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"
#include "updater/updater_start.h"

std::atomic<std::int64_t> completedPaints{0};

namespace {
std::function<void()> afterFirstPaint;
}  // namespace

void runAfterFirstPaint(std::function<void()> work) {
  if (work && completedPaints.load() > 0) QTimer::singleShot(0, std::move(work));
  else afterFirstPaint = std::move(work);
}

namespace {

// The window and page the pointer log records for a state that may be missing.
PointerLogWindow logWindowOf(const EditorState* s) {
  return s ? PointerLogWindow{s->mainWindow, s->page} : PointerLogWindow{};
}

constexpr std::uint32_t kInfoBox = kMbIconInformation;
// How soon a close that waited for the program's dialogs comes again: by then the cancelled
// dialogs' own loops have ended.
constexpr int kCloseRetryMs = 50;

std::int64_t microsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

QImage* backBuffer(EditorState& s) { return static_cast<QImage*>(s.backBufferBitmap); }

void freeBackBuffer(EditorState& s) {
  delete backBuffer(s);
  s.backBufferBitmap = nullptr;
  s.backBufferDc = nullptr;
  s.backBufferOldBitmap = nullptr;
  s.backBufferWidth = 0;
  s.backBufferHeight = 0;
}

// A job that holds the editor: the export, the size optimiser (an export of one clip) or a job of
// the home page.
bool jobRunning(const EditorState& s) { return s.exporting || s.optimizing || s.homeJobRunning; }

// A refused hand-over's note: what holds the window now.
const char16_t* handOverRefusal(const EditorState& s) {
  if (s.importing) return tr(u"가져오는 중에는 다른 파일을 열 수 없습니다");
  return jobRunning(s) ? tr(u"내보내는 중에는 다른 파일을 열 수 없습니다") : tr(u"창이 열려 있는 동안에는 다른 파일을 열 수 없습니다");
}

// A refused drop's note, in the same way.
const char16_t* dropRefusal(const EditorState& s) {
  if (s.importing) return tr(u"가져오는 중에는 파일을 넣을 수 없습니다");
  return jobRunning(s) ? tr(u"내보내는 중에는 파일을 넣을 수 없습니다") : tr(u"창이 열려 있는 동안에는 파일을 넣을 수 없습니다");
}

// A dialog of the program is up: a box or chooser, or the export settings window, which keeps
// the main window disabled while it shows.
bool dialogOpen(const EditorState& s) {
  return platform::modalDepth() > 0 || (s.mainWindow && !window::isWindowEnabled(s.mainWindow));
}

// A refused hand-over or drop is shown in the busy overlay's note line while the overlay is up,
// else in the editor's toast line.
void refuseWithNote(EditorState& s, const char16_t* note) {
  ++s.refusedDuringExport;
  if (s.busyShown) {
    setBusyNote(&s, note);
  } else {
    s.toastText = note;
    s.toastUntil = tickCount() + 8000;
    if (s.mainWindow) window::invalidate(s.mainWindow);
  }
}

LResult onCreate(WindowHandle w, LParam lParam) {
  auto* s = reinterpret_cast<EditorState*>(lParam);
  window::setWindowUserData(w, s);
  if (!s) return 0;
  s->mainWindow = w;
  const int forced = uiDpiOverride();
  currentUiDpi = forced != 0 ? forced : window::windowDpi(w);
  s->dpi = currentUiDpi;
  createUiFonts(*s);
  // The playhead and the audio clock read one counter in 100-ns units (playbackCounterNow).
  s->perfFrequency = 10000000;
  s->autosaveTimer = window::setTimer(w, kTimerAutosave, 2000);
  updateWindowTitle(*s);
  return 0;
}

void onDestroy(EditorState* s) {
  if (s) {
    const ShellSeams& seams = shellSeams();
    // Autosave runs only every two seconds: an edit of the last moments is saved here, whichever
    // way the window ends (its close, the system's request to end, the end of an export that was
    // to close it). A save that fails keeps the old file, as autosave does.
    if (seams.autosaveIfDirty) seams.autosaveIfDirty(*s);
    freeBackBuffer(*s);
    if (seams.signalFilmstripStop) seams.signalFilmstripStop(*s);
    if (seams.signalWaveStop) seams.signalWaveStop(*s);
    if (seams.stopAudioOutput) seams.stopAudioOutput(*s);
    s->mainWindow = nullptr;
  }
  window::postQuit(0);
}

void onPaint(WindowHandle w, EditorState& s, const PaintRequest& request) {
  const Rect& client = request.client;
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  QImage* buffer = backBuffer(s);
  if (!buffer || s.backBufferWidth != width || s.backBufferHeight != height) {
    freeBackBuffer(s);
    buffer = platform::newFrameImage(width, height, QImage::Format_RGB32);
    if (buffer->isNull()) {  // no memory for the buffer: this paint stays undrawn, the next one retries
      delete buffer;
      return;
    }
    s.backBufferBitmap = buffer;
    s.backBufferWidth = width;
    s.backBufferHeight = height;
  }
  {
    QPainter dc(buffer);
    const Rect& u = request.update;
    if (request.updateRegion && !isOldPaintMode()) dc.setClipRegion(*request.updateRegion);
    else dc.setClipRect(QRect(u.left, u.top, u.right - u.left, u.bottom - u.top));
    paintMainWindow(s, dc, client);
  }
  const auto blitStart = std::chrono::steady_clock::now();
  const Rect& u = request.update;
  const QRect paintRect(u.left, u.top, u.right - u.left, u.bottom - u.top);
  request.screen->drawImage(paintRect.topLeft(), *buffer, paintRect);
  s.blitMicros += microsSince(blitStart);
  ++s.blitCount;
  completedPaints.fetch_add(1);
  // Queued, so it runs once this paint has been copied to the screen.
  if (afterFirstPaint) QTimer::singleShot(0, std::exchange(afterFirstPaint, nullptr));
  if (placementPending(s)) window::postWindowMessage(w, kPlaceWindowMessage, 0, 0);
}

LResult onClose(WindowHandle w, EditorState* s) {
  if (s && s->exporting) {
    s->closeAfterExport = 1;
    if (const auto& cancel = shellSeams().cancelActiveExport) cancel(*s);
    setBusyNote(s, tr(u"내보내기를 멈추고 닫는 중입니다"));
    return 0;
  }
  // A close posted while a dialog of the program is open (the system's request to end, the
  // updater's hand-off) would destroy the window under the dialog, which the window owns: the
  // dialogs are cancelled first, and the close comes again once they have ended.
  if (s && dialogOpen(*s)) {
    window::cancelModalWindows(w);
    QTimer::singleShot(kCloseRetryMs, [w] {
      if (window::isWindow(w)) window::postWindowMessage(w, wm::kClose, 0, 0);
    });
    return 0;
  }
  return window::defaultWindowProcedure(w, wm::kClose, 0, 0);
}

void onMinMax(WindowHandle w, EditorState* s, MinMaxInfo* info) {
  static const bool narrow = std::getenv("KD_CUT_TBNARROW") != nullptr;
  static const bool oldMin = isTestMode() && envFlag("KD_CUT_OLDMINSIZE");
  const int dpi = s ? s->dpi : 96;
  int minW = 1180, minH = 680;
  if (s && s->page == 0 && !isOldEulaMode()) {
    minW = 320;
    minH = 200;
  } else if (narrow) {
    minW = 320;
    minH = 240;
  }
  minW = mulDiv(minW, dpi, 96);
  minH = mulDiv(minH, dpi, 96);
  if (!oldMin) {
    const Rect work = window::workAreaOf(w);
    const int WA = work.right - work.left, HA = work.bottom - work.top;
    if (WA > 0 && WA < minW) minW = WA;
    if (HA > 0 && HA < minH) minH = HA;
  }
  info->minTrackWidth = minW;
  info->minTrackHeight = minH;
}

void onDpiChanged(WindowHandle w, EditorState* s, WParam wParam, const Rect* suggested) {
  const int forced = uiDpiOverride();
  currentUiDpi = forced != 0 ? forced : static_cast<int>((wParam >> 16) & 0xFFFF);
  if (currentUiDpi < 1) currentUiDpi = 96;
  if (s) {
    s->dpi = currentUiDpi;
    createUiFonts(*s);
    s->consentShapeApplied = 0;
    s->libraryScroll.scroll = 0;
    s->libraryScroll.contentHeight = 0;
    s->inspectorScroll.scroll = 0;
    s->inspectorScroll.contentHeight = 0;
  }
  if (suggested) {
    int left = suggested->left, top = suggested->top;
    int width = suggested->right - suggested->left, height = suggested->bottom - suggested->top;
    const Rect work = window::workAreaAt(Point{left, top});
    if (work.right > work.left && work.bottom > work.top) {
      width = std::min(width, work.right - work.left);
      height = std::min(height, work.bottom - work.top);
      left = std::max(left, work.left);
      top = std::max(top, work.top);
      if (left + width > work.right) left = work.right - width;
      if (top + height > work.bottom) top = work.bottom - height;
    }
    window::placeWindow(w, left, top, width, height, false, false);
  }
  window::invalidate(w);
}

LResult onCopyData(WindowHandle w, EditorState* s, const CopyDataRecord* record) {
  if (!record || record->id != 1) return 1;
  window::bringToFront(w);
  window::showWindow(w, window::Show::Restore);
  if (!s || !record->data || record->byteCount < 2) return 1;
  const auto* units = static_cast<const char16_t*>(record->data);
  std::u16string path(units, units + record->byteCount / 2);
  while (!path.empty() && path.back() == u'\0') path.pop_back();
  if (path.empty()) return 1;
  if (s->captionsRunning) {
    showMessage(w, tr(u"자동 자막을 만드는 중입니다.\n\n끝난 뒤에 다시 열어 주세요."), kProductName, kInfoBox);
    return 1;
  }
  if (handOverRefused(*s)) {
    refuseWithNote(*s, handOverRefusal(*s));
    return 1;
  }
  if (s->page == 0 && s->consentHoldsImports) {
    s->importsAwaitingConsent.push_back(path);
    return 1;
  }
  openHandedFiles(*s, {path});
  return 1;
}

void onDropFiles(WindowHandle w, EditorState* s, const DroppedFiles* drop) {
  if (!s || !drop) return;
  if (s->captionsRunning) {
    showMessage(w, tr(u"자동 자막을 만드는 중입니다.\n\n끝난 뒤에 넣어 주세요."), kProductName, kInfoBox);
    return;
  }
  if (handOverRefused(*s)) {
    refuseWithNote(*s, dropRefusal(*s));
    return;
  }
  std::vector<std::filesystem::path> files;
  bool refused = false;
  for (const auto& f : drop->files) {
    if (f.empty()) continue;
    if (nameImportable(f.native())) files.push_back(f);
    else refused = true;
  }
  if (refused) refuseUnimportableName(w);
  if (files.empty() || !mediaLibrariesPresent()) return;
  if (s->page == 1 && rectContains(s->homeOptimizeRect, drop->point)) {
    for (const auto& f : files) {
      if (!s->mainWindow || !window::isWindow(w)) break;
      if (const auto& optimize = shellSeams().optimizeVideoCommand) optimize(*s, f);
    }
    if (window::isWindow(w)) window::invalidate(w);
    return;
  }
  if (s->page == 0) return;  // drops on the consent page are ignored
  openHandedFiles(*s, files, false);
}

void onWorkersReady(WindowHandle w, EditorState* s) {
  if (!s) return;
  const auto& clear = shellSeams().clearWorkerPostedFlags;
  const bool stillArrived = clear && clear(*s);
  ++s->workerRepaints;
  if (s->timelineRect.left < s->timelineRect.right && !isOldPaintMode() && !stillArrived) {
    window::invalidate(w, &s->timelineRect);
  } else {
    ++s->workerFullRepaints;
    window::invalidate(w);
  }
}

void onKillFocus(WindowHandle w, EditorState* s) {
  if (!s || !(s->homePressed || s->homeBandActive)) return;
  const ShellSeams& seams = shellSeams();
  if (seams.logHomeEvent) seams.logHomeEvent(*s, "killfocus", 0, 0, u"");
  if (seams.resetHomeHover) seams.resetHomeHover(*s);
  window::invalidate(w);
}

void onRefineTimer(WindowHandle w, EditorState& s) {
  window::killTimer(w, kTimerRefine);
  s.refineTimer = 0;
  if (s.playing || s.scrubbingPlayhead || s.trimmingClip || !s.refinePending) return;
  s.refining = 1;
  if (const auto& refresh = shellSeams().refreshPreview) refresh(s, s.playhead);
  s.refining = 0;
  noteRefinePass(s);
  window::invalidate(w);
  if (const auto& arm = shellSeams().armRefineTimer) arm(s);
}

void onMenuCloser(WindowHandle w, EditorState* s) {
  window::killTimer(w, kTimerMenuCloser);
  int count = 0;
  Point origin;
  const bool found = window::closeActivePopupMenu(&count, &origin);
  logFocusState(logWindowOf(s), found ? "timer-found-mine" : "timer-no-menu");
  if (s) {
    s->menuCloserFound = found ? 1 : 0;
    if (found) {
      s->menuCloserItemCount = count;
      s->menuCloserOrigin = (origin.x & 0xFFFF) | (origin.y << 16);
    }
  }
  // No menu of ours was open: whatever mode the scripted run left the window in (a capture held
  // by a press that never got its release) is cancelled instead.
  if (!found) window::postWindowMessage(w, wm::kCancelMode, 0, 0);
}

void onTimer(WindowHandle w, EditorState* s, std::uintptr_t id) {
  const ShellSeams& seams = shellSeams();
  switch (id) {
    case kTimerStartup:
      window::killTimer(w, kTimerStartup);
      if (!s) return;
      if (seams.runStartupScript) {
        seams.runStartupScript(*s);
      } else if (!startupFile.empty()) {
        openHandedFiles(*s, {startupFile});  // what the start-up runner does in ordinary use
      }
      return;
    case kTimerAutosave:
      if (s && !s->scrubbingPlayhead && !s->trimmingClip && seams.autosaveIfDirty) seams.autosaveIfDirty(*s);
      return;
    case kTimerRefine:
      if (s) onRefineTimer(w, *s);
      return;
    case kTimerTooltip:
      window::killTimer(w, kTimerTooltip);
      if (s && (s->hoverMediaItem >= 0 || s->hoverToolButton >= 0 || s->hoverTip >= 0)) window::invalidate(w);
      return;
    case kTimerMenuCloser: onMenuCloser(w, s); return;
    default:
      if (s && s->playing) {
        const auto start = std::chrono::steady_clock::now();
        s->lastTickAt = audiomix::audioCounterNow();
        if (seams.playbackTick) seams.playbackTick(*s);
        s->tickMaxMicros = std::max(s->tickMaxMicros, microsSince(start));
        ++s->tickCount;
      }
      return;
  }
}

LResult onConsentInput(WindowHandle w, EditorState& s, std::uint32_t message, LParam lParam) {
  if (message != wm::kLButtonUp) return 0;
  const Point p{pointParamX(lParam), pointParamY(lParam)};
  if (rectContains(s.consentAgreeRect, p)) {
    writeSettingDword("eulaVer", 1);
    s.consentAccepted = 1;
    s.eulaVer = 1;
    s.eulaVerPresent = 1;
    s.page = 1;
    window::invalidate(w);  // the next paint gives the window its main shape
    std::vector<std::u16string> waiting;
    waiting.swap(s.importsAwaitingConsent);
    if (!waiting.empty()) openHandedFiles(s, waiting);
  } else if (rectContains(s.consentDeclineRect, p)) {
    window::destroyWindow(w);
  }
  return 0;
}

// While a long job runs, the page takes no input: a click on the overlay's cancel button or ESC
// asks the job to stop (its runner reads busyCancelClicked), everything else is dropped.
LResult onBusyInput(EditorState& s, std::uint32_t message, WParam wParam, LParam lParam) {
  const bool cancelClick = message == wm::kLButtonDown &&
                           rectContains(s.busyCancelRect, Point{pointParamX(lParam), pointParamY(lParam)});
  const bool escape = message == wm::kKeyDown && wParam == vk::kEscape;
  if (cancelClick || escape) s.busyCancelClicked = 1;
  return 0;
}

// The window's four inline fields, in the order the typing rules ask them: an input method serves
// whichever has the keyboard, its candidate window at that field's caret.
void answerTextInput(const EditorState& s, TextInputField& field) {
  const bool editedText =
      s.page == 2 && s.textEditing && s.selectedText >= 0 && static_cast<size_t>(s.selectedText) < s.texts.size();
  const bool homeField = s.page == 1 && (!s.renameTargetPath.empty() || s.homeSearchFocused);
  field.typing = !s.busyShown && (homeField || s.numberEditMode == 1 || editedText);
  field.caret = s.typingCaretRect;
}

}  // namespace

EditorState* stateOfWindow(WindowHandle window) { return static_cast<EditorState*>(window::windowUserData(window)); }

bool editorBusyForUpdater(const EditorState& s) { return s.exporting || s.optimizing || s.captionsRunning; }

bool handOverRefused(const EditorState& s) { return jobRunning(s) || s.importing || dialogOpen(s); }

void updateWindowTitle(EditorState& s) {
  if (!s.mainWindow) return;
  const std::filesystem::path& named = !s.projectPath.empty() ? s.projectPath : s.lastImportPath;
  if (named.empty()) {
    window::setWindowTitle(s.mainWindow, kProductName);
    return;
  }
  window::setWindowTitle(s.mainWindow, utf8ToWide(named.filename().string()) + u" — " + kProductName);
}

LResult mainWndProc(WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == wm::kCreate) return onCreate(w, lParam);
  EditorState* s = stateOfWindow(w);
  switch (message) {
    case wm::kDestroy: onDestroy(s); return 0;
    case wm::kSize:
      if (s) notePreviewDrawnSize(*s, window::clientRect(w));
      window::invalidate(w);
      return 0;
    case wm::kKillFocus: onKillFocus(w, s); return window::defaultWindowProcedure(w, message, wParam, lParam);
    case wm::kPaint:
      if (s) onPaint(w, *s, *reinterpret_cast<const PaintRequest*>(lParam));
      return 0;
    case wm::kEraseBackground: return 1;
    case wm::kClose: return onClose(w, s);
    case wm::kGetMinMaxInfo: onMinMax(w, s, reinterpret_cast<MinMaxInfo*>(lParam)); return 0;
    case wm::kCopyData: return onCopyData(w, s, reinterpret_cast<const CopyDataRecord*>(lParam));
    case wm::kTimer: onTimer(w, s, wParam); return 0;
    case wm::kDropFiles: onDropFiles(w, s, reinterpret_cast<const DroppedFiles*>(lParam)); return 0;
    case wm::kDpiChanged: onDpiChanged(w, s, wParam, reinterpret_cast<const Rect*>(lParam)); return 0;
    case wm::kWorkersReady: onWorkersReady(w, s); return 0;
    case kPlaceWindowMessage: applyWindowPlacement(w, s); return 0;
    default: break;
  }
  static const std::uint32_t updaterBusyQuery = window::registerWindowMessage(kUpdaterBusyQueryName);
  if (message == updaterBusyQuery) return s && editorBusyForUpdater(*s) ? 1 : 0;
  if (message == wm::kTextInputQuery) {
    if (s) answerTextInput(*s, *reinterpret_cast<TextInputField*>(lParam));
    return 0;
  }
  // A right press while the colour pick is on cancels the pick, and that click does nothing else.
  if (message == wm::kRButtonDown && s && s->eyedropperActive) {
    endDrag(*s);
    s->rightPressEndedPick = 1;
    return 0;
  }
  if (message == wm::kRButtonDown) logPointerEvent(logWindowOf(s), "down", lParam);
  if (message == wm::kRButtonUp) logPointerEvent(logWindowOf(s), "up", lParam);
  if (message == wm::kRButtonUp && s && s->rightPressEndedPick) {
    s->rightPressEndedPick = 0;
    return 0;
  }
  const bool pointerOrKey = (message >= wm::kMouseMove && message <= wm::kMouseHWheel) || message == wm::kKeyDown ||
                            message == wm::kKeyUp || message == wm::kChar || message == wm::kCaptureChanged;
  if (s && pointerOrKey && s->busyShown) return onBusyInput(*s, message, wParam, lParam);
  if (s && pointerOrKey) {
    if (s->page == 0) return onConsentInput(w, *s, message, lParam);
    LResult result = 0;
    if (const auto& input = shellSeams().pageInput)
      if (input(*s, w, message, wParam, lParam, &result)) return result;
    return 0;
  }
  return window::defaultWindowProcedure(w, message, wParam, lParam);
}
