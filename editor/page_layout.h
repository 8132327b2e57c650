// How the editor page divides its client area, computed once per paint and handed to every region
// painter: the top bar and tab strip across the top, the library panel at the left, the inspector at
// the right, the preview between them, the timeline panel across the whole width below them and the
// tip bar at the bottom. Device pixels; the design values are scaled with the window's DPI.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

struct EditorState;

struct EditorLayout {
  int W = 0, H = 0;          // client size
  Rect topBar;               // {0, 0, W, 44}
  Rect tabStrip;             // {0, 44, W, 96}
  Rect library;              // {0, 96, 340, T}: where the library panel's content is clipped
  Rect preview;              // between the library panel and the inspector, above the timeline
  Rect inspector;            // {W - 320, 96, W, T}
  // (340 and 320 narrow in a window too narrow to leave the preview 260: columnWidthsFor.)
  Rect timelinePanel;        // {0, T, W, B}: clip tool row, ruler and rows
  Rect tipBar;               // {0, B, W, H}
  int panelsTop = 0;         // 96
  int timelineTop = 0;       // T
  int timelineBottom = 0;    // B = H - 26
};

struct ColumnWidths {
  int library = 0, inspector = 0;
};
// The side columns' widths in a client area `width` wide: 340 and 320 while that leaves the
// preview 260; below, the library column gives way down to 220, then all three columns narrow
// in proportion.
ColumnWidths columnWidthsFor(int width);

// The layout for a client rectangle (left and top 0) with the state's overlay track count and the
// height chosen with the splitter.
EditorLayout layoutEditorPage(const EditorState& st, const Rect& client);

// The timeline panel's height: the splitter's choice, else 250 plus 34 per overlay track; at most
// what leaves 160 for the panels above, at least 150 (the minimum wins).
int timelinePanelHeightFor(const EditorState& st, int clientHeight);
