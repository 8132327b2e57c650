// Timeline lengths, dissolve overlaps and the rounding rules shared across the editor. Pure
// functions of the records: the export worker calls them on its own copies.
#pragma once

#include <cstdint>
#include <vector>

#include "project/records.h"

// Fixed length when set, else (srcOut - srcIn) / speed truncated toward zero; never longer than
// the largest time (kLargestSwitchTime below), whatever the speed.
int64_t clipDuration(const Clip& clip);
// Own length for texts and stickers, the clip's length for video, picture and sound items; cut so
// that the item ends by the largest time, so no start plus a length overflows and no item makes
// the film longer than that.
int64_t overlayItemDuration(const OverlayItem& item);
int64_t overlayItemEnd(const OverlayItem& item);
// Cuts the record of an item that would end past the largest time so that it ends there: its own
// length, fixed length or source out point, as its kind keeps its length; an item starting too
// late for a millisecond starts a millisecond before the end. A project file's item reads as it
// is drawn, played and saved.
void holdItemEnd(OverlayItem& item);
// How long main clip i overlaps clip i + 1: only a dissolve (type 3) overlaps, by at most half of
// either clip. 0 for other types, the last clip and negative indices.
int64_t transitionOverlap(const std::vector<Clip>& clips, int32_t i);
// The overlap of `from` followed by `to`, by the same rule.
int64_t dissolveOverlap(const Clip& from, const Clip& to);
// Whether an overlay item adds sound to the mix: sound items whenever their media exists, video
// items only when their media has sound.
bool overlayItemHasAudio(const std::vector<MediaSourceRef>& sources, const OverlayItem& item);

// x * 1000 rounded half away from zero.
int64_t roundPerMille(double x);
// x rounded half away from zero.
int32_t roundToInt(double x);

// The largest time read from outside (a developer switch's or a project file's milliseconds):
// 2^31 - 1 ms (about 24.8 days), past the end of any timeline, so a larger number means "the end".
// Times held to it can be added and subtracted anywhere without overflowing.
inline constexpr int64_t kLargestSwitchTime = int64_t{INT32_MAX} * kTicksPerMs;
// Ticks from a switch's milliseconds, held to -kLargestSwitchTime..kLargestSwitchTime.
int64_t switchMsToTicks(int64_t ms);
// Ticks from a project file's milliseconds, held the same way.
inline int64_t msToTicks(int64_t ms) { return switchMsToTicks(ms); }
// A project file's time in ticks, held the same way.
int64_t heldTicks(int64_t ticks);
