// The editor's start: the install gate, the kind of instance, one instance per user with the
// hand-over of a second start's file, the editor state and its settings, the main window, the
// workers, the updater, the start-up timer, the message loop and the teardown.
#pragma once

#include <string>
#include <vector>

// Returns the process exit code: 0 normal end, hand-over or installation in progress; 1 main
// window not created; 3 probe without a paint or self-test hooks missing.
int runEditor(int argc, char** argv);

// The first plain argument (not an option, not the value after --lang) that names an existing
// regular file, absolute; empty when none does. Bytes that are not UTF-8 become lone surrogates.
std::u16string startupFileFrom(const std::vector<std::string>& arguments);
// The name of the single-instance lock and socket.
std::string singleInstanceName();
