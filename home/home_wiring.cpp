#include "home/home_wiring.h"

#include "home/home_input.h"
#include "home/home_painter.h"
#include "home/home_state.h"
#include "state/editor_state.h"
#include "state/page_seams.h"

void installHomeWiring() {
  ShellSeams& seams = shellSeams();
  // Entries someone installed before (a test) are kept.
  if (!seams.paintHome) seams.paintHome = paintHome;
  if (!seams.homePageInput) seams.homePageInput = homePageInput;
  if (!seams.resetHomeHover) seams.resetHomeHover = [](EditorState& s) { resetHomeHover(&s); };
  if (!seams.logHomeEvent)
    seams.logHomeEvent = [](EditorState& s, const char* event, int x, int y, const std::u16string& text) {
      logHomeEvent(&s, event, x, y, text);
    };
}
