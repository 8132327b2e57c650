// Work handed to the user-interface thread from other threads: windows and boxes of a worker
// (the updater's progress window, its failure box) live on the user-interface thread, and the
// worker drives them through these queued calls.
#pragma once

#include <functional>

namespace platform {

// Runs `work` on the user-interface thread and waits until it has run; on that thread itself it
// runs at once. False (and nothing runs) when there is no application or it is quitting.
bool runOnGuiThread(const std::function<void()>& work);

// Queues `work` for the user-interface thread without waiting; false when there is no application
// or it is quitting.
bool postToGuiThread(std::function<void()> work);

}  // namespace platform
