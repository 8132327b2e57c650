// Keys held for synthetic input: while held, window::keyDown answers true for the key whatever the
// keyboard holds, as a scripted Ctrl+key press needs (the thread's keyboard state of such input).
#pragma once

#include "platform/window_messages.h"

namespace window {

void holdKeyForInput(WParam virtualKey, bool held);

}  // namespace window
