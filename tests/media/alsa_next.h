// ALSA's own definition of a call that a test program defines over it: the next one after the
// program's in the lookup order. A call ALSA does not have ends the run.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

template <typename Call>
Call alsaNext(const char* name) {
  const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
  if (real == nullptr) {
    std::fprintf(stderr, "ALSA's %s not found\n", name);
    std::abort();
  }
  return real;
}
