// Connects, once at start-up, the seams that the subsystems leave for the editor: the project's
// hooks, autosave and the resume offer, the sticker-picture table, the preview, playback and export
// services, the size optimiser, the dialog that picks an export folder, the main menu's commands
// and the auto captions. Runs before the editor state is made, because the state's constructor
// already asks the media seams for its workers. The automation layer above fills its own entries
// (automation/automation_wiring.h).
#pragma once

void installSubsystemWiring();
