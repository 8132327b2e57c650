// Autosave of a dirty project into its own file (an untitled project first gets a dated file in
// the projects folder), the choice of the project to offer for resuming at start-up, and the
// one-time move of the single autosave file of older versions into the projects folder.
#pragma once

#include <filesystem>
#include <string>

struct EditorState;

// Saves when the project is dirty, has media and no export, optimiser or home-page job runs.
bool autosaveIfDirty(EditorState& st);
// True when the project has (or now has) a file to be saved to.
bool ensureProjectPath(EditorState& st);
// The file the autosave writes.
std::filesystem::path autosavePath(const EditorState& st);
// True when the path names the single autosave file of older versions.
bool oldAutosavePath(const std::filesystem::path& path);
void migrateOldAutosave(EditorState& st);
// Records (does not load) the project to offer for resuming.
void autoSaveResumeTarget(EditorState& st);

// The prefix followed by the local date and time, "prefix YYYY-MM-DD HHMM".
std::u16string defaultProjectTitle(const char16_t* prefix);
