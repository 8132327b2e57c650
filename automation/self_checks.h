// The built-in self-checks of a scripted run, each when its switch holds a 1, appending to the
// state dump's file (KD_CUT_DUMP; without one they run and write nothing): KD_CUT_AUDIOSELFTEST,
// KD_CUT_AUDIODUMP, KD_CUT_BLENDSELFTEST, KD_CUT_ADJSELFTEST, in that order.
#pragma once

struct EditorState;

// A switch "holds a 1": set, shorter than 8 characters, and one of them is '1'.
bool selfCheckRequested(const char* name);
void runRequestedSelfChecks(const EditorState& state);
