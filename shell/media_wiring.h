// Connects the main window to the media layer's background workers and audio output: the editor
// state gets the real objects, the workers post their notice to the main window, and the window's
// end stops them.
#pragma once

void installShellMediaSeams();
