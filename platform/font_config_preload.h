// The system's font configuration (its files and the font caches), read on a thread of its own
// while the program connects to the display, so the first text drawn does not wait for it.
#pragma once

#include <thread>

namespace platform {

class FontConfigPreload {
 public:
  FontConfigPreload();
  ~FontConfigPreload();  // waits
  FontConfigPreload(const FontConfigPreload&) = delete;
  FontConfigPreload& operator=(const FontConfigPreload&) = delete;

  // Waits for the reading to end. Nothing else may use the font configuration before: two
  // readings at once both do the whole work, and the library loses what the second one read.
  void wait();

 private:
  std::thread reader_;
};

}  // namespace platform
