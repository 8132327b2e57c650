// What the home page does once its input rules know what the user asked for: the card, row,
// trash-card and multi-selection menus, the batch actions on a selection with their result box,
// trashing, opening and resuming a project, and the page's own controls (new project, empty
// trash, the in-place rename). Everything runs on the user-interface thread and is modal; boxes
// follow the automation rules, so scripted runs never block. Points are client coordinates.
#pragma once

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "state/home_records.h"

struct EditorState;
using WindowHandle = void*;

// Stores the counts in lastBatchResult (with a state) and shows the result box unless everything
// chosen was done. `reason` explains the untouched ones.
void showBatchResult(WindowHandle window, EditorState* state, const char16_t* caption, const BatchCounts& counts,
                     const char16_t* reason);
void purgeFromTrash(WindowHandle window, EditorState* state, std::vector<std::u16string>&& ids);
void restoreFromTrash(WindowHandle window, EditorState* state, std::vector<std::u16string>&& ids);
void moveProjectsToTrash(WindowHandle window, EditorState* state, std::vector<std::u16string>&& paths);

void showMultiSelectMenu(WindowHandle window, EditorState* state, Point point);
void mediaChoiceMenu(WindowHandle window, EditorState* state, std::u16string path, Point point);
void showProjectCardMenu(WindowHandle window, EditorState* state, std::u16string path, Point point);
void showTrashCardMenu(WindowHandle window, EditorState* state, const std::u16string& id, Point point);
// Asks, then deletes one trashed project for ever.
void confirmPurge(WindowHandle window, EditorState* state, const std::u16string& id);

// One project to the trash; the open project is saved first and the editor emptied after.
void trashProject(WindowHandle window, EditorState* state, std::u16string path);
// Saves the open project when needed, then loads the project into the editor page.
void openProjectFromCard(WindowHandle window, EditorState* state, std::u16string path);
// Loads the project recorded at start-up for resuming.
void resumeLastProject(EditorState* state);

// The page's controls.
void newProjectAction(EditorState* state);
// A plain click on a media row: a new project with that file on its timeline.
void openMediaAction(EditorState* state, const std::u16string& path);
void emptyTrashAction(EditorState* state);
// Enter in the rename field: checks the typed name and renames the project file; a refusal or a
// failure keeps the field open with its text.
void commitRename(EditorState* state);
