/*
 * Reads environment switches that count only in test mode; three answers are kept in
 * function-local statics, so later environment changes reach only the z-order query.
 */
#include "render/render_switches.h"

#include "platform/switches.h"

namespace {
bool present(const char* name) { return !envString(name).empty(); }
}  // namespace

bool textItemsBetweenLayers() {
  static const bool old = isTestMode() && envFlag("KD_CUT_OLDDECOUNDER");
  return !old;
}

bool oldZOrderSwitch() { return isTestMode() && present("KD_CUT_OLDZORDER"); }

bool oldTintSwitch() {
  static const bool old = isTestMode() && present("KD_CUT_OLDTINT");
  return old;
}

bool oldElementHitSwitch() {
  static const bool old = isTestMode() && present("KD_CUT_OLDELEMHIT");
  return old;
}
