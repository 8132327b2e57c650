// The editor's start: the install gate, the kind of instance, one instance per user with the
// hand-over of a second start's file, the editor state and its settings, the main window, the
// workers, the updater, the start-up timer, the message loop and the teardown.
#pragma once

#include <string>
#include <vector>

#include "platform/window_host.h"

struct EditorState;

// Returns the process exit code: 0 normal end, hand-over or installation in progress; 1 main
// window not created, a start that carried KD_CUT_OPEN, KD_CUT_EXPORT or KD_CUT_DUMP and could not
// do its job (handed over, or its file held by the consent page; said on stderr), or a run given
// KD_CUT_EXPORT that ended without the exported file; 3 probe without a paint or self-test hooks
// missing.
int runEditor(int argc, char** argv);

// The first plain argument (not an option, not the value after --lang) that names an existing
// regular file, absolute; empty when none does. Bytes that are not UTF-8 become lone surrogates.
std::u16string startupFileFrom(const std::vector<std::string>& arguments);
// The name of the single-instance lock and socket.
std::string singleInstanceName();

// The start-up decisions that come from the settings and switches: the stored agreement and the
// first page (KD_CUT_EULAREG, KD_CUT_SELFTEST), whether handed-over files wait for the agreement
// (not with KD_CUT_OPEN, KD_CUT_EULAREG or KD_CUT_SELFTEST), the palette switches, the one-time waveform
// default (not in the probe), the waveform setting (KD_CUT_WAVEREG) and the speech-tool paths.
void readStartSettings(EditorState& state, bool probe);

// A file from the command line of a start that shows the consent page waits for the agreement
// (moved from `file` to the state's waiting list) whatever other switches the start carries;
// only KD_CUT_OPEN, which names the file a scripted run opens instead, leaves it in place.
bool consentHoldsStartupFile(const EditorState& state, const std::u16string& file);
void holdStartupFileForConsent(EditorState& state, std::u16string& file);

// The main window's first rectangle and frame: the size from the work area under the cursor,
// KD_CUT_WINSIZE, KD_CUT_WINPOS (self-test and dump runs), or the small consent shape.
struct FirstPlacement {
  window::CreateRequest request;
  bool consentShape = false;
};
FirstPlacement chooseFirstPlacement(const EditorState& state);
