// Two exclusive phases of the start-up script runner: the one-click size optimiser on a given
// video (recording whether an open project survived it), and the consent page's clicks with the
// geometry of the small consent window.
#pragma once

#include <string>

struct EditorState;

void runOptimiserPhase(EditorState& st, const std::u16string& video);
void runConsentPhase(EditorState& st);
