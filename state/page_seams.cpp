/*
 * Holds the process-wide table of page hooks and routes input through it: page 1 asks its home
 * entry first, and whatever that leaves goes to the editor entry.
 */
#include "state/page_seams.h"

#include "state/editor_state.h"

ShellSeams& shellSeams() {
  static ShellSeams seams;
  return seams;
}

bool dispatchPageInput(EditorState& state, WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                       LResult* result) {
  const ShellSeams& seams = shellSeams();
  if (state.page == 1 && seams.homePageInput && seams.homePageInput(state, window, message, wParam, lParam, result))
    return true;
  return seams.editorPageInput && seams.editorPageInput(state, window, message, wParam, lParam, result);
}
