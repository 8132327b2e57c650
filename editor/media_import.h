// Bringing files into a project: the two open dialogs, the one entry point for a file from a
// dialog, a drop, a second instance, the home page, the size optimiser or the start-up file
// (addMediaFile), and placing a library item on the timeline (addMediaToTimeline): video and
// pictures at the end of the main track, sound on the first free overlay track. The library record
// itself is made by addMediaAsset (state/media_assets.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct EditorState;

// Open dialogs for videos and pictures, and for sound files; the chosen files go through
// addMediaFiles without being placed.
void importMediaDialog(EditorState& st);
void importAudioDialog(EditorState& st);

// Adds one file to the project's library (and, with toTimeline, a main clip for it). A name that
// nameImportable (platform/utilities.h) refuses is not added: refuseUnimportableName tells why.
void addMediaFile(EditorState& st, const std::filesystem::path& path, bool toTimeline);
// addMediaFile for each file in order. Many files are an import the user waits for: the busy
// overlay shows its progress while the window goes on painting, the pictures among them are read
// on worker threads ahead of their turn, ESC or the overlay's cancel button leaves the files not yet
// added, and the preview is composed once, at the end (st.importing is set meanwhile).
void addMediaFiles(EditorState& st, const std::vector<std::filesystem::path>& files, bool toTimeline);
// The warning for a file whose name cannot be imported.
void refuseUnimportableName(void* window);
// Places library record `index` on the timeline.
void addMediaToTimeline(EditorState& st, int32_t index);
