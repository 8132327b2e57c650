// Bringing files into a project: the two open dialogs, the one entry point for a file from a
// dialog, a drop, a second instance, the home page, the size optimiser or the start-up file
// (addMediaFile), the media library record with its probe (addMediaAsset), and placing a library
// item on the timeline (addMediaToTimeline): video and pictures at the end of the main track,
// sound on the first free overlay track.
#pragma once

#include <cstdint>
#include <filesystem>

struct EditorState;

// By the text after the last '.' of the whole path, lower-cased; a path without '.' is neither.
bool isImageFile(const std::filesystem::path& path);
bool isAudioFile(const std::filesystem::path& path);

// Open dialogs for videos and pictures, and for sound files; every chosen file goes through
// addMediaFile without placing it.
void importMediaDialog(EditorState& st);
void importAudioDialog(EditorState& st);

// Adds one file to the project's library (and, with toTimeline, a main clip for it). A path with
// control characters or bytes that are not UTF-8 is refused with a toast: the project file writes
// paths as they are, so such a name would break its records.
void addMediaFile(EditorState& st, const std::filesystem::path& path, bool toTimeline);
// The media index of the file: the record with exactly this path, else a new probed record (a
// record whose probe failed is added too). Places nothing and does not mark the project dirty.
int32_t addMediaAsset(EditorState& st, const std::filesystem::path& path);
// Places library record `index` on the timeline.
void addMediaToTimeline(EditorState& st, int32_t index);
