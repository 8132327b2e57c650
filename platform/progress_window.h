// A small topmost progress window of a background job: a status text, a progress bar (0..1000 or
// running as a marquee) and an optional cancel button. The job's own logic decides what the
// window says and what closing or cancelling means; this layer only shows it.
// Every function runs on the user-interface thread (a worker reaches them through gui_thread.h).
#pragma once

#include <functional>
#include <string>

#include "platform/geometry.h"
#include "platform/qt_text.h"

namespace platform {

struct ProgressWindowSpec {
  std::u16string caption;
  std::u16string text;
  std::u16string cancelText;  // empty: the window has no cancel button
  FontSpec font;
  // Sizes in device pixels: the client area, and the controls in client coordinates.
  int clientWidth = 0, clientHeight = 0;
  Rect textRect, barRect, buttonRect;
  std::function<void()> closeRequested;  // the close box, Alt+F4; the window stays unless the job closes it
  std::function<void()> cancelClicked;
};

class ProgressWindow;

// Creates the window centred in the primary screen's work area and shows it.
ProgressWindow* createProgressWindow(const ProgressWindowSpec& spec);
void destroyProgressWindow(ProgressWindow* window);

void setProgressText(ProgressWindow* window, const std::u16string& text);
void setProgressPosition(ProgressWindow* window, int position);  // 0..1000
void startProgressMarquee(ProgressWindow* window);
void setProgressCancel(ProgressWindow* window, bool visible, bool enabled);
// Shown again without taking the focus, or hidden.
void setProgressWindowVisible(ProgressWindow* window, bool visible);

// What the window shows now, for the job's checks and for tests.
struct ProgressWindowView {
  bool visible = false;
  std::u16string caption, text;
  int position = 0;
  bool marquee = false;
  bool hasCancel = false, cancelVisible = false, cancelEnabled = false;
};
ProgressWindowView progressWindowView(const ProgressWindow* window);

}  // namespace platform
