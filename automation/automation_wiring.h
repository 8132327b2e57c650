// Connects, once at start-up and before the shell's own wiring, the entries of the service tables
// that the automation layer fills: the start-up script runner and its later steps, the self-checks
// and the layout record of its dumps, and the translation self-test run (the user's state noted at
// start, its probe hooks, the screenshot folder check and the tour).
#pragma once

void installAutomationWiring();
