// The first script steps: a second import, media placed from the library, the timed playback
// profile, a seek, clicks at window coordinates, keyframes on the first clip, splits, and the
// selection of a clip, a left-panel tab and an inspector tab.
#pragma once

#include <cstdint>
#include <string>

struct EditorState;

void runInputSteps(EditorState& st);

// Zeroes the playback statistics the dumps print (render, paint, tick and repaint counters).
void resetPlaybackStatistics(EditorState& st);

// Plays `seconds` from `startMs` while pumping and watching the playhead; returns its result line.
std::string runPlaybackProfile(EditorState& st, int seconds, int64_t startMs);
