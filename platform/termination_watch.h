// Lets the editor end through its window when the system asks it to end: while a watch lives,
// SIGTERM (a logout, a service manager), SIGHUP (its terminal closed) and SIGINT (Ctrl+C) only
// write a byte into a pipe, and the event loop turns that byte into a call on the user-interface
// thread, where the window can be closed as the window manager's close does (so the open project
// is saved first). A second signal of the same kind ends the program at once, in case the close
// cannot be served, after removing the temporary files still being written (temporary_files.h).
// A signal the starting program chose to ignore (nohup) stays ignored.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class TerminationWatch {
 public:
  // `onSignal` runs on the thread that made the watch, from its event loop (nested loops too).
  explicit TerminationWatch(std::function<void()> onSignal);
  // The handlers in place before come back.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
