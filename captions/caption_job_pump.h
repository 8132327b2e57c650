// How the interface thread waits for a caption job on a worker thread (the audio phase of the
// auto-caption command, the speech-tool installation), by the rules of the busy overlay's pump.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "editor/busy_job_pump.h"

struct EditorState;

// The pump of a job that runs on a worker thread: until `done` holds, each pass refreshes the
// overlay through `overlay` and then serves messages for `pauseMs`; ESC or the cancel button sets
// `cancel`. After a quit request no more messages are taken: the thread sleeps `quitPauseMs` at a
// time until the worker is done. Returns whether a quit came, with its code; the caller posts it
// again after it joined the worker.
bool pumpUntilWorkerDone(EditorState& state, const std::atomic<bool>& done, std::atomic<bool>& cancel,
                         unsigned pauseMs, unsigned quitPauseMs, const std::function<void()>& overlay,
                         int* quitCode);
