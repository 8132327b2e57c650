/*
 * Hands out two process-wide objects, each built at its first use; automationFields ignores its
 * state argument, so all states share one set.
 */
#include "automation/automation_ii_seams.h"
#include "automation/step_fields.h"

AutomationIISeams& automationIISeams() {
  static AutomationIISeams seams;
  return seams;
}

namespace {

AutomationStepFields& fieldsOfTheState() {
  static AutomationStepFields fields;
  return fields;
}

}  // namespace

AutomationStepFields& automationFields(EditorState&) { return fieldsOfTheState(); }
const AutomationStepFields& automationFields(const EditorState&) { return fieldsOfTheState(); }
