// The phases that put a project or media into the editor: the load phase (load, dump, optional
// re-save), the resume phase (reopen the last project and dump its clips), and the import phase
// that ordinary starts meet (the command-line file onto the timeline).
#pragma once

#include <string>

struct EditorState;

void runLoadPhase(EditorState& st, const std::u16string& projectFile);
void runResumePhase(EditorState& st);
// False when there is nothing to open and no switch asks the steps to run on an empty project:
// the runner then returns at once.
bool runImportPhase(EditorState& st, const std::u16string& commandLineFile);
