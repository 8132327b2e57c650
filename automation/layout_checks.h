// Layout checks for translated interfaces, whose texts are often longer than the Korean ones:
// - the overlap check: do two of the editor's clickable controls (as the latest paint laid them
//   out) overlap? One "hitoverlap" entry per call in the capture list;
// - the cover check of dump runs: does a fill cover more than 11 % of a text drawn earlier in the
//   same paint? Counted and logged for the state dump;
// - the text check: do two texts drawn in one paint overlap by more than 11 % of the smaller one,
//   and by more than a quarter of its height (a line's leading)? Each text is tested against its
//   own box elsewhere; this finds a label drawn over its neighbour. One "textoverlap" entry per
//   call in the capture list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

struct EditorState;

struct OverlapCandidate {
  Rect rect;
  const char16_t* name;
};

// The non-empty hit rectangles of the tool row, the sticker buttons, the inspector tabs, the 35
// named inspector controls and the eight alignment buttons, in that order.
std::vector<OverlapCandidate> overlapCandidates(const EditorState& state);
// Empties every rectangle overlapCandidates reads, so the next check sees only the next paint.
void clearOverlapCandidates(EditorState& state);
// Number of overlapping pairs and the first one as "name/name" (empty when none).
int countOverlaps(const std::vector<OverlapCandidate>& candidates, std::u16string* firstPair);
// Records "hitoverlap" with the count as its text and the first pair as its detail.
void checkEditorControlOverlap(const EditorState& state);

struct DrawnTextRect;
// Number of overlapping pairs of texts and the first one as "text / text" (each cut to 30 units).
int countTextOverlaps(const std::vector<DrawnTextRect>& texts, std::u16string* firstPair);
// Records "textoverlap" with the count of the texts the latest paint drew as its text and the first
// pair as its detail.
void checkDrawnTextOverlap();

struct LayoutRecord {
  std::int64_t coverCount = 0;          // cover events so far
  std::vector<std::u16string> coverLog;  // at most 20 lines: share|text|[box]<-|tag|[fill]
  std::u16string lastCoveredText;        // at most 90 characters
};
LayoutRecord& layoutRecord();

// The cover check of one fill against the texts recorded so far in this paint; the covered text
// leaves the list, so one text is reported once per paint. Installed as the painters' fill hook in
// dump runs.
void checkFillOverText(const Rect& fill);
