#include "platform/termination_watch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/temporary_files.h"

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
// How many of each watched signal a watch has taken (the handler may run on any thread).
std::atomic<int> taken[std::size(kWatched)];

std::atomic<int>* countOf(int signal) {
  for (std::size_t i = 0; i < std::size(kWatched); ++i)
    if (kWatched[i] == signal) return &taken[i];
  return nullptr;
}

extern "C" void noteTermination(int signal) {
  const int saved = errno;
  std::atomic<int>* count = countOf(signal);
  if (count != nullptr && count->fetch_add(1) == 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &byte, 1);  // a full pipe holds a byte already
  } else if (removeTemporaryFilesForEnd(signal)) {
    // The second of a kind ends the program now, with nothing half-written left behind.
    endBySignal(signal);
  }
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
  // Interrupted calls go on. The handler stays: it counts, so that a second signal of a kind ends
  // the program even when two come at once (timeout(1) signals the program and then its group).
  action.sa_flags = SA_RESTART;
  for (std::atomic<int>& count : taken) count.store(0);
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
