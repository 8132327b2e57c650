/*
 * Holds the single shared seam table, created on first use.
 */
#include "state/automation_ii_seams.h"

AutomationIISeams& automationIISeams() {
  static AutomationIISeams seams;
  return seams;
}
