// Connects the home page to the main window: its painter, its input, and the hover reset and
// event log the window calls on focus loss.
#pragma once

void installHomeWiring();
