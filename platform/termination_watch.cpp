#include "platform/termination_watch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace platform {
namespace {

constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT};

// One pipe for the life of the process: a handler still running on another thread when a watch
// ends can only ever write into it, never into a file that took over its number.
struct SignalPipe {
  int read = -1, write = -1;
  SignalPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read = fds[0];
    write = fds[1];
  }
};

const SignalPipe& signalPipe() {
  static const SignalPipe pipe;
  return pipe;
}

volatile int pipeWriteEnd = -1;  // set before a handler is installed; read by the handler only

extern "C" void noteTermination(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &byte, 1);  // a full pipe holds a byte already
  errno = saved;
}

}  // namespace

struct TerminationWatch::Impl {
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous[std::size(kWatched)] = {};
  bool installed[std::size(kWatched)] = {};
};

TerminationWatch::TerminationWatch(std::function<void()> onSignal) : impl_(std::make_unique<Impl>()) {
  const SignalPipe& pipe = signalPipe();
  if (pipe.read < 0) return;  // no pipe: the signals keep their handling
  pipeWriteEnd = pipe.write;
  char stale[16];  // what a signal left for an earlier watch is not this one's
  while (::read(pipe.read, stale, sizeof stale) > 0) {
  }
  impl_->notifier = std::make_unique<QSocketNotifier>(pipe.read, QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [fd = pipe.read, onSignal = std::move(onSignal)] {
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    if (onSignal) onSignal();
  });
  struct sigaction action {};
  action.sa_handler = noteTermination;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on; the default comes back once the signal has been taken, so a second
  // one ends the program.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    if (::sigaction(kWatched[i], nullptr, &impl_->previous[i]) != 0 || impl_->previous[i].sa_handler == SIG_IGN) continue;
    impl_->installed[i] = ::sigaction(kWatched[i], &action, nullptr) == 0;
  }
}

TerminationWatch::~TerminationWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i)
    if (impl_->installed[i]) ::sigaction(kWatched[i], &impl_->previous[i], nullptr);
}

}  // namespace platform
