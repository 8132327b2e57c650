// The end of a scripted run: an optional wait, a click on the home button, the state dump with its
// frame probe, a scripted export, the built-in self-checks, two timed sound-output probes,
// playback, and an optional quit. The export and the probes append their lines to the dump, and
// only to a dump that was written: a failed dump leaves nothing for them to append to.
#pragma once

#include <filesystem>
#include <string>

struct EditorState;

void runClosingPhases(EditorState& st);

// The closing export: the line it appends ("export=... res=... err=...").
std::string runScriptedExport(EditorState& st, const std::filesystem::path& target);
