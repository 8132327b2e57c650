// Saving the project so that the file on disk is always either the old whole file or the new
// whole file: the text goes to a new temporary file beside the target, is flushed, and is then
// renamed over the target in one step.
#pragma once

#include <filesystem>

struct EditorState;

// True when the target now holds the project. Changes nothing in the state.
bool saveProjectFile(const EditorState& st, const std::filesystem::path& target);
// Asks for a file name, saves there, and reports the result in a message box.
void saveProjectAs(EditorState& st);

// The project's text as saved (UTF-8 bytes).
std::string projectFileBytes(const EditorState& st);
