// Filling one entry of a service table at start-up. Entries someone installed before (a test, the
// self-test's probe) are kept: each is filled only while it is empty.
#pragma once

#include <utility>

template <typename F, typename G>
void fill(F& entry, G&& function) {
  if (!entry) entry = std::forward<G>(function);
}
