// The larger sections of the state dumps: the overlay tracks and everything the editor page stored
// while painting (dumpTracks), the masks, clip animations and chroma keys (dumpMasks), the drawing
// order of texts and overlay items (dumpZOrder), and the named control rectangles
// (dumpControlRects), which the script runner also uses to reach a control by name. The writers
// only read the state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "automation/dump_file.h"
#include "platform/geometry.h"

struct EditorState;
struct Clip;

// A named control: its name and where the latest paint stored its rectangle (empty when the
// control was not painted). Read through `get` after every paint: the lists behind it are rebuilt.
struct NamedRect {
  std::string_view name;
  std::function<Rect(const EditorState&)> get;
};

const std::vector<NamedRect>& dumpControlRects();
void dumpTracks(DumpText& out, const EditorState& st);
void dumpMasks(DumpText& out, const EditorState& st);
void dumpZOrder(const EditorState& st, DumpText& out);

// Per mille, as the dumps round fractions: the integer part of value x 1000 + 0.5, and half away
// from zero for positions that may be negative.
int32_t milli(double value);
int32_t milliHalfAway(double value);
// Milliseconds of a time, whole (a film may be longer than 32 bits of milliseconds); printed with %lld.
inline long long ticksToMs(int64_t ticks) { return static_cast<long long>(ticks / 10'000); }
// A 64-bit counter in a 32-bit field, held to its range.
inline int32_t clip32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The clip whose adjustments and masks the inspector's pages show (null: none).
const Clip* adjustmentTarget(const EditorState& st);
