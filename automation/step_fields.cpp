/*
 * Hands out one process-wide record of step results, created on first use, whichever editor state
 * is passed.
 */
#include "automation/step_fields.h"

namespace {

AutomationStepFields& fieldsOfTheState() {
  static AutomationStepFields fields;
  return fields;
}

}  // namespace

AutomationStepFields& automationFields(EditorState&) { return fieldsOfTheState(); }
const AutomationStepFields& automationFields(const EditorState&) { return fieldsOfTheState(); }
