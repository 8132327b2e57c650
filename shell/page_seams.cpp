/*
 * Holds the one seam table all callers share, built on first use.
 */
#include "shell/page_seams.h"

ShellSeams& shellSeams() {
  static ShellSeams seams;
  return seams;
}
