// The main window's timers by id: 1 the playback tick (16 ms), 2 the start-up file or scenario
// (60 ms once), 3 autosave (2 s), 7 the preview refinement after a seek (40 ms once), 8 the tooltip
// delay (320 ms once), and the popup menu closer of automation runs.
#pragma once

#include <cstdint>

inline constexpr std::uintptr_t kTimerPlayback = 1, kTimerStartup = 2, kTimerAutosave = 3, kTimerRefine = 7,
                                kTimerTooltip = 8, kTimerMenuCloser = 4242;
