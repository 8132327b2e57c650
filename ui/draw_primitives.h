// Drawing operations shared by the page painters, and the busy overlay of long jobs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/qt_text.h"
#include "state/list_scroll.h"

class QPainter;
struct EditorState;
struct FrameBuffer;

void fillRoundRect(QPainter& dc, const Rect& rect, int corner, ColorRef color);
// The outline of a rounded rectangle with a solid pen of the width, hollow inside (a selection
// frame is width 2 in the accent colour).
void drawRoundFrame(QPainter& dc, const Rect& rect, int corner, ColorRef color, int penWidth);
void drawFilledRect(QPainter& dc, const Rect& rect, ColorRef color);
void frameRect(QPainter& dc, const Rect& rect, ColorRef color);
void drawHLine(QPainter& dc, int x1, int x2, int y, ColorRef color);
// The frame scaled into the largest rectangle of its aspect inside `rect`; smoothly scaled unless the
// caller draws it during playback.
void blitFrameFitted(QPainter& dc, const Rect& rect, const FrameBuffer& frame, bool smooth);
// Glyph of a mask shape (0 none, 1 horizontal, 2 mirror, 3 circle, 4 rectangle, 5 heart, 6+ star).
void drawVectorIcon(QPainter& dc, const Rect& rect, int kind, ColorRef color);

// Ends the list's clipping (restores the painter state the list saved), then sizes and draws the
// scrollbar for content that reached bottomY.
void drawScrollbar(ListScroll& pane, QPainter& dc, int bottomY);
// How far in from a list view's right edge its scrollbar's track begins, in device pixels: what
// ends clear of the scrollbar ends this far in.
int scrollbarReach();
// Returns the slider's hit rectangle.
Rect drawSlider(QPainter& dc, int x, int y, int width, double fraction, bool ticks);
// The colour of a screen pixel, or 0xFFFFFFFF when it cannot be read.
std::uint32_t screenPixelColor(Point screenPoint);

// Busy overlay.
void paintProgressOverlay(EditorState* state, QPainter& dc, const Rect& client);
// A short busy note over the page, dimmed beneath: a panel with the text alone (the work it names
// runs on this thread and cannot be cancelled).
void paintBusyNote(const EditorState& state, QPainter& dc, const Rect& client, std::u16string_view text);
// The status line for a known (0..) or unknown (-1) percentage after elapsedMs.
std::u16string busyStatusLine(int percent, const std::u16string& status, std::uint32_t elapsedMs);
// Offset of the moving block of unknown progress from the track's left edge.
int busyBlockOffset(int trackWidth, std::uint32_t elapsedMs);
