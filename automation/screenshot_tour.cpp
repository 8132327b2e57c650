/*
 * Drives the editor through a numbered series of pages and dialogs; each one that runs is painted,
 * checked for overlaps, saved as a picture and has its window title recorded. runScreenshotTour
 * hands its steps to visitScreenForProbe, whose page count decides whether a step's action runs at
 * all. The order matters, because pages build on state left by earlier ones: the text page adds an
 * item that the effects page then changes. A repeating timer meanwhile offers the program's
 * windows to captureExportDialog, and the inventory is written once that timer has stopped.
 */
#include "automation/screenshot_tour.h"

#include <QTimer>

#include <filesystem>

#include "automation/i18n_selftest.h"
#include "automation/import_hooks.h"
#include "automation/layout_checks.h"
#include "automation/text_capture.h"
#include "automation/ui_inventory.h"
#include "automation/window_screenshots.h"
#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/export_settings_window.h"
#include "shell/main_menu.h"
#include "shell/window_shape.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "state/selection.h"

namespace {

// Skipped pages are counted too, so a page keeps its number whichever pages run: eula is 1, home
// 2, editor 3, and tab0 to tab6 are 4 to 10.
int pageCounter = 0;
int onlyPage = 0;
// Unlike pageCounter this is not set back by runScreenshotTour, so a further tour in the same
// process goes on with the next dialog number.
int exportShots = 0;

// Takes the leading digits only, so "12x" gives 12; a value without a leading digit gives 0, which
// means every page.
int readOnlyPage() {
  const std::string value = wideToUtf8(envString("KD_I18N_ONLY"));
  // At most seven digits get past this check, so n cannot overflow an int.
  if (value.size() >= 8) return 0;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

void recordWindowTitle(WindowHandle window) { recordShownText(u"dlg", window::windowTitle(window), 0); }

void redraw(WindowHandle window) {
  window::invalidate(window);
  window::updateWindow(window);
}

void openEditorWithTourMedia(EditorState& state, WindowHandle main) {
  state.page = 2;
  applyWindowPlacement(main, &state);
  const ShellSeams& seams = shellSeams();
  if (!firstPlainArgument.empty() && seams.addMediaFile) {
    const std::filesystem::path folder(wideToUtf8(firstPlainArgument));
    seams.addMediaFile(state, std::filesystem::absolute(folder / "clip.mp4"), true);
    seams.addMediaFile(state, std::filesystem::absolute(folder / "pic.png"), false);
    seams.addMediaFile(state, std::filesystem::absolute(folder / "tone.wav"), false);
  }
  waitPumpingMessages(800);
}

void selectForInspector(EditorState& state, int tab) {
  selectMainClip(state, 0);
  state.inspectorTab = tab;
}

}  // namespace

TourCommands& tourCommands() {
  static TourCommands commands;
  return commands;
}

void visitScreenForProbe(EditorState& state, WindowHandle main, const char16_t* name, unsigned pumpMs,
                         const std::function<void()>& action) {
  ++pageCounter;
  // A skipped page returns before its action, so its state changes do not happen: with page 11
  // alone, insp0 runs without the editor page having been opened or given media.
  if (onlyPage != 0 && onlyPage != pageCounter) return;
  setAutomationStep(name);
  action();
  waitPumpingMessages(pumpMs);
  // Cleared just before the full paint, so that the candidates checked below come from this page
  // and not from the one before.
  clearOverlapCandidates(state);
  redraw(main);
  checkDrawnTextOverlap();  // the texts of this full paint, before any later paint of a part
  waitPumpingMessages(200);
  saveWindowScreenshot(main, name);
  checkEditorControlOverlap(state);
  recordWindowTitle(main);
}

bool captureExportDialog(WindowHandle window, WindowHandle main) {
  if (window == main || !window::isWindowVisible(window) || window::windowProcedure(window) != &exportDialogProc)
    return false;
  char name[16];
  std::snprintf(name, sizeof name, "dlg%02d", ++exportShots);
  redraw(window);
  checkDrawnTextOverlap();
  recordWindowTitle(window);
  saveWindowScreenshot(window, utf8ToWide(name));
  // Posted rather than sent: the window takes the message in its own loop, after this function has
  // finished using it.
  window::postWindowMessage(window, wm::kClose, 0, 0);
  return true;
}

void runScreenshotTour(EditorState& state, WindowHandle main) {
  onlyPage = readOnlyPage();
  pageCounter = 0;
  noteUserStateAtStart();  // taken at start-up already; this only covers a tour started on its own
  QTimer tourTimer;
  QObject::connect(&tourTimer, &QTimer::timeout, [main] {
    for (WindowHandle w : window::programWindows()) captureExportDialog(w, main);
  });
  tourTimer.start(700);

  setAutomationStep(u"eula");
  recordShownText(u"dpi", utf8ToWide(std::to_string(state.dpi)), 0);

  const ShellSeams& seams = shellSeams();
  const TourCommands& commands = tourCommands();
  auto visit = [&](const char16_t* name, unsigned pump, const std::function<void()>& action) {
    visitScreenForProbe(state, main, name, pump, action);
  };
  visit(u"eula", 200, [&] { state.page = 0; });
  visit(u"home", 300, [&] {
    state.consentAccepted = 1;  // the settings are not written in a translation run
    state.page = 1;
    applyWindowPlacement(main, &state);
  });
  visit(u"editor", 800, [&] { openEditorWithTourMedia(state, main); });
  for (int tab = 0; tab <= 6; ++tab) {
    const std::u16string name = u"tab" + utf8ToWide(std::to_string(tab));
    visit(name.c_str(), 250, [&] { state.libraryTab = tab; });
  }
  for (int tab : {0, 2, 3, 4, 8}) {
    const std::u16string name = u"insp" + utf8ToWide(std::to_string(tab));
    visit(name.c_str(), 250, [&] { selectForInspector(state, tab); });
  }
  visit(u"text", 300, [&] {
    if (commands.addTextAtPlayhead) commands.addTextAtPlayhead(state);
  });
  visit(u"textfx", 300, [&] {
    // The selection can be missing or stale, for instance when the text page was skipped, so the
    // index is checked before it is used.
    if (state.selectedText < 0 || state.selectedText >= static_cast<int32_t>(state.texts.size())) return;
    TextItem& text = state.texts[static_cast<std::size_t>(state.selectedText)];
    text.animIn = 1;
    text.animOut = 1;
    text.bubbleShape = 1;
  });
  visit(u"sticker", 300, [&] {
    if (commands.addStickerAtPlayhead) commands.addStickerAtPlayhead(state, 0);
  });
  visit(u"menu", 150, [&] { showMainMenu(state); });
  visit(u"more", 150, [&] {
    if (commands.showTimelineCommandMenu) commands.showTimelineCommandMenu(state, Rect{100, 100, 140, 130});
  });
  visit(u"export", 600, [&] {
    if (seams.runExport) seams.runExport(state);
  });
  visit(u"about", 150, [&] { showAboutBox(state); });
  visit(u"autocap", 300, [&] {
    if (seams.autoCaptionCommand) seams.autoCaptionCommand(state, 0);
  });
  visit(u"aclang", 250, [&] {
    state.libraryTab = 4;
    // The new library tab gets time to be painted before the menu command runs on it.
    window::invalidate(main);
    waitPumpingMessages(300);
    if (seams.showCaptionLanguageMenu) seams.showCaptionLanguageMenu(state);
  });
  visit(u"srt", 150, [&] {
    if (seams.subtitleImportDialog) seams.subtitleImportDialog(state);
  });

  if (onlyPage == 0) {
    runGuardProbe();
    recordClosingChecks();
  } else {
    // Long enough for two more ticks of the 700 ms timer, at 700 and 1400 ms, so an export window
    // that is still open can be captured.
    waitPumpingMessages(1500);
  }
  tourTimer.stop();
  writeUiInventory(std::filesystem::path(wideToUtf8(selfTestInventoryPath)), uiLanguageCode(), probeHookCount.load(),
                   trMissCount(), probeGuardBits.load());
}
