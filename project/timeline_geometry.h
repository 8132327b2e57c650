// Where main clips sit on the timeline and which source position a timeline time shows. Pure
// functions of the clip list, recomputed on every call (no start times are cached), so the
// renderer and the export worker can call them on their own copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/records.h"

// Timeline start of main clip i: the lengths of the clips before it minus their dissolve overlaps.
// It walks the clips before i: a pass over every clip carries the start along with clipStartStep
// instead, so it stays linear in the clips.
int64_t clipTimelineStart(const std::vector<Clip>& clips, int32_t i);
// How far main clip i moves the next clip's start: its length less its dissolve overlap.
int64_t clipStartStep(const std::vector<Clip>& clips, int32_t i);
// End of the main track: start of the last clip plus its whole length, held to the largest time
// (kLargestSwitchTime); 0 without clips.
int64_t mainTrackDuration(const std::vector<Clip>& clips);
// The main clip under timeline time t: a time inside a dissolve belongs to the later clip, a
// negative time to clip 0 and a time at or past the end to the last clip; -1 only without clips.
// `sourcePosition`, when given, receives clipSourceTime of that clip at t minus its start.
int32_t clipIndexAtTime(const std::vector<Clip>& clips, int64_t t, int64_t* sourcePosition = nullptr);
// Source position a clip shows at `offset` ticks from its timeline start; past the clip's end it
// lies beyond its out point, so a caller can tell the end from a place inside the clip.
int64_t clipSourceTime(const Clip& clip, int64_t offset);
// The source position whose picture a clip shows at `offset` ticks from its timeline start:
// clipSourceTime held inside [in, out), so at or past its end a clip shows its last picture. The
// preview, the overlays and the export all sample clips through it, each at the timeline's own
// time (an export frame at its start tick), never at a count of the clip's frames: a clip cut in
// two shows the same pictures at the same times as the whole clip did.
int64_t clipShownTime(const Clip& clip, int64_t offset);
// Brightness factor 0..1 of main clip i at `offset` into it for fade-through-black/white
// transitions; `white` tells the fade colour.
double fadeThroughColorFactor(const std::vector<Clip>& clips, int32_t i, int64_t offset, bool* white = nullptr);

// "hh:mm:ss.cc" (hours not wrapped); negative times count as 0.
std::u16string formatTimecodeCs(int64_t t);
// "hh:mm:ss:ff" at a frame rate (30 unless 0 < fps <= 1000).
std::u16string formatTimecodeFrames(int64_t t, double fps);
