// The left column of the editor page for every tab but the import bin: sound files (Audio), text
// boxes and style presets (Text), sticker shapes and decoration pictures (Icons), automatic captions
// (Captions), colour looks with live thumbnails of the current clip (Filters) and quick colour looks
// (Adjust). One painter lays the tab out, draws it and stores its buttons; the content scrolls when
// it is taller than the panel, and every stored button is cut to the panel.
#pragma once

#include <cstdint>

class QPainter;
struct EditorLayout;
struct EditorState;

void paintLibraryPanel(EditorState& st, QPainter& dc, const EditorLayout& layout);

// Decoration picture i: a new sticker at the playhead showing that picture (at least 360 wide).
void addElementSticker(EditorState& st, int32_t picture);
