// The timeline panel: the time ruler and, in one vertically scrollable stack, the text bar (main
// texts in lanes), the overlay track rows, the main track with its clips, thumbnails, waveforms,
// badges and transition marks, and the sound hint row; then the playhead. The paint fixes the
// mapping between time and x (timelineX0, timelinePxPerSec) and stores the rectangles that the
// timeline's presses, drags, snapping and scrubbing use until the next paint. Missing thumbnails
// and waveform peaks are asked of the background workers and appear on a later paint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/records.h"

class QPainter;
struct EditorState;
struct EditorLayout;

// Main clips whose media could have a waveform, and those whose peaks were asked for, at the last
// paint (state dumps only).
extern int32_t wavePaintEligible;
extern int32_t wavePaintRequests;

// The line at the panel's top and the panel's background, drawn before the clip tool row.
void paintTimelinePanelBase(EditorState& st, QPainter& dc, const EditorLayout& layout);
// Ruler, rows and playhead below the clip tool row.
void paintTimeline(EditorState& st, QPainter& dc, const EditorLayout& layout);

// Seconds between ruler labels: the first of 1, 2, 5, 10, 15 and 30 seconds, 1, 2, 5, 10, 15 and
// 30 minutes, 1, 2, 3, 6 and 12 hours, 1, 2 and 7 days that is at least `minSpacing` device pixels
// wide at pxPerSec, so labels never run together on a film of any length; 7 days when none is.
int rulerTickStep(double pxPerSec, int minSpacing);
// "m:ss" below an hour, "h:mm:ss" from an hour on (hours not wrapped into days).
std::u16string rulerLabel(int64_t seconds);
// Lane of each text (greedy by start time: the first lane free at the text's start); an open end
// counts as `timelineEnd` when that is positive, else as start + 3 s. Returns the lane count.
int assignTextLanes(const std::vector<TextItem>& texts, int64_t timelineEnd, std::vector<int32_t>& lanes);
// "2×", "0.5×" (the speed rounded to a tenth, halves up).
std::u16string speedBadgeText(double speed);
// "🔇" below 0.01, else the rounded percentage.
std::u16string volumeBadgeText(double volume);
