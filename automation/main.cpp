// The editor program. The automation layer sits above the shell, so the program's entry is here:
// it fills the automation's entries of the service tables, then runs the shell's start-up (which
// fills the rest).
#include "automation/automation_wiring.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  installAutomationWiring();
  return runEditor(argc, argv);
}
