// The user's SubRip import: the open dialog of the main menu and the import itself, which turns the
// cues of a file into caption texts appended to the main text list in one undo step. The
// auto-caption command imports the speech tool's result through the same function, silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

struct EditorState;

// At most this many captions come from one import.
inline constexpr std::int32_t kSrtImportLimit = 2000;
// A cue whose text is longer than this (UTF-16 units) counts as bad: no caption is that long, and
// a text of megabytes would make every paint of it slow.
inline constexpr std::size_t kSrtCueTextLimit = 2000;

// Stops playback, asks for a .srt file and imports it with its messages.
void subtitleImportDialog(EditorState& state);
// The number of captions added (0 on any failure; nothing then changes). Silent shows no box.
std::uint32_t importSubtitleFile(EditorState* state, const std::filesystem::path& path, bool silent);
