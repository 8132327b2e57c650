// The .kdcut project text: one record per tab-separated line, CR LF line ends, UTF-8 on disk.
// The writer turns the project records into the whole text; the reader turns a text back into a
// LoadedProject, tolerating older and shorter lines and bringing every value into its range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/records.h"

// ---- writer ----

// Empty (no header either) when a media path, track name or sticker picture name holds a TAB, CR
// or LF: those fields are written unescaped, so such a project cannot be saved.
std::u16string writeProjectText(const std::vector<std::u16string>& mediaPaths, const std::vector<Clip>& clips,
                                 const std::vector<OverlayTrack>& tracks, const std::vector<TextItem>& texts);
// The 26 clip fields joined by TAB, without key and line end.
std::u16string formatClipFields(const Clip& clip);
// Backslash, LF, CR and TAB as two-character escapes; everything else unchanged.
std::u16string escapeProjectText(std::u16string_view text);
// The reverse of escapeProjectText; an unknown escape and a lone trailing backslash stay as they are.
std::u16string unescapeText(std::u16string_view text);

// Extension lines: each appends its line(s) to `out` only when the record differs from the
// defaults in the way that line carries. kind 0 addresses the main lists, kind 1 an overlay item.
void writeClipKeyframeLines(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipReverseLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipCropLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipMaskLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipMaskSizeLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipMaskUniLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipFlipLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipChromaKeyLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipAnimLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeClipScaleYLine(std::u16string& out, int kind, int track, int index, const Clip& clip);
void writeTextBoxLine(std::u16string& out, int kind, int track, int index, const TextItem& text);

// ---- reader ----

// What the first line of a text says about its format.
enum class ProjectFormat {
  Known,         // "KDCUT" with a version this reader understands
  NotAProject,   // no project header: nothing was read
  NewerVersion,  // "KDCUT" with a version this reader does not know: nothing was read
};

// Checks the header line only.
ProjectFormat projectTextFormat(std::u16string_view text);

// Fills `out` (empty on entry) from a project text. Texts of unknown format leave `out` empty and
// say so in the result. `oldColours` selects the five-entry text palette of early files.
ProjectFormat parseProjectText(std::u16string_view text, bool oldColours, LoadedProject& out);

// Optional minus sign and decimal digits up to the first other character; anything else reads 0.
// Saturates at the int64 range instead of wrapping.
int64_t parseIntW(std::u16string_view field);
// Fills `clip` (holding the defaults) from the 26 clip fields starting at `first`; false when
// fewer than four are present.
bool parseClipFields(const std::vector<std::u16string_view>& fields, size_t first, Clip& clip);
