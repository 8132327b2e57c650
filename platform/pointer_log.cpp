/*
 * Formats one line per pointer event or focus check and appends it to the file named by
 * KD_CUT_RBLOG. Both log functions return early when the variable is empty, before they query any
 * window state, and appendLine looks the path up again for the write.
 */
#include "platform/pointer_log.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"

namespace {

void appendLine(const std::string& line) {
  const std::u16string path = envString("KD_CUT_RBLOG");
  if (path.empty()) return;
  platform::appendToFile(wideToUtf8(path), line);
}

}  // namespace

void logPointerEvent(PointerLogWindow where, const char* event, std::intptr_t lParam) {
  if (envString("KD_CUT_RBLOG").empty()) return;
  char line[256];
  const WindowHandle main = where.main;
  // The flags are written as 1 or 0; fg is 0 when there is no main window.
  std::snprintf(line, sizeof line, "rb %s x=%d y=%d page=%d capture=%d fg=%d\n", event, pointParamX(lParam),
                pointParamY(lParam), where.page, window::capture() ? 1 : 0,
                (main && window::isForeground(main)) ? 1 : 0);
  appendLine(line);
}

void logFocusState(PointerLogWindow where, const char* reason) {
  if (envString("KD_CUT_RBLOG").empty()) return;
  const WindowHandle main = where.main;
  // With a null main window, active is 1 when no window is active, whereas fgIsMine below stays 0
  // in that case.
  const int active = main ? (window::isForeground(main) ? 1 : 0) : (window::anyWindowActive() ? 0 : 1);
  const int focus = (main && window::hasKeyboardFocus(main)) ? 1 : 0;
  char line[256];
  std::snprintf(line, sizeof line, "rb why=%s active=%d focus=%d capture=%d fgIsMine=%d\n", reason, active, focus,
                window::capture() ? 1 : 0, (main && window::isForeground(main)) ? 1 : 0);
  appendLine(line);
}
