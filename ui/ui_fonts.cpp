/*
 * Replaces the editor state's four fonts as a set, freeing the old handles before making new ones.
 */
#include "ui/ui_fonts.h"

#include "platform/qt_text.h"
#include "platform/switches.h"
#include "state/editor_state.h"
#include "ui/ui_text.h"

#include <cstdlib>

void destroyUiFonts(EditorState& state) {
  for (FontHandle* f : {&state.fontTitle, &state.fontBody, &state.fontSmall, &state.fontMedium}) {
    // Each handle is nulled once freed, so a repeated call deletes nothing twice.
    if (*f) deleteFont(*f);
    *f = nullptr;
  }
}

void createUiFonts(EditorState& state) {
  static const bool oldFont = std::getenv("KD_CUT_OLDFONT") != nullptr;
  destroyUiFonts(state);
  // Heights are for 96 DPI; createUiFont scales them, so 22 becomes 33 at 144.
  state.fontTitle = createUiFont(oldFont ? 20 : 22, kFwSemibold);
  state.fontBody = createUiFont(oldFont ? 13 : 14, kFwNormal);
  state.fontSmall = createUiFont(oldFont ? 11 : 12, kFwNormal);
  state.fontMedium = createUiFont(oldFont ? 12 : 13, kFwNormal);
}
