// The closing state dump of the start-up script runner: the editor's state, layout, counters and
// project as text lines, with the frame probe of KD_CUT_FRAMEPROBE, written to the dump target as a
// whole (through a ".tmp" file) so that a reader never sees half a dump.
#pragma once

#include <filesystem>
#include <string>

#include "automation/dump_file.h"

struct EditorState;

// Builds every line of the dump.
void buildRunnerDump(EditorState& st, DumpText& out, const std::u16string& frameProbe);
// The frame probe's lines for a value such as "10,20;5000,5".
void writeFrameProbe(const EditorState& st, DumpText& out, const std::u16string& probe);
// Writes the dump to the target; true when the file is in place.
bool writeRunnerDump(EditorState& st, const std::filesystem::path& target);
