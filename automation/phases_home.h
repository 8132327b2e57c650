// The home-screen phase of the start-up script runner: project-file operations, typing a search,
// scrolling, clicking views, cards and card menus, driving the trash, a small command language of
// home gestures, and one dump of the home page's layout, selection, menus and counters.
#pragma once

struct EditorState;

void runHomePhase(EditorState& st);
