// The single entry of the editor's scripted start-up. The main window runs it once, shortly after
// it was first shown, when the editor was started with a file or with one of the trigger
// switches. In ordinary use it opens the editor page with the command-line file on the timeline;
// in automated runs it runs one exclusive phase, or the import, the steps and the closing phases.
#pragma once

struct EditorState;

void runStartupScript(EditorState& st);
