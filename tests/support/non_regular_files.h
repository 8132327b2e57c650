// Names that are not regular files, as a user, a desktop or a switch may hand them to the program:
// a FIFO, a folder and a socket. A FIFO opened for reading by a blocking open() waits for a writer,
// so a test that reaches one guards the work with FifoRelease: should the work wait, the test
// fails and the FIFO's writing end is opened until the work goes on, so a fault never hangs a run.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

enum class NonRegular { Fifo, Folder, Socket };

struct NonRegularKind {
  const char* name;
  NonRegular kind;
};

inline constexpr NonRegularKind kNonRegularKinds[] = {
    {"fifo", NonRegular::Fifo}, {"folder", NonRegular::Folder}, {"socket", NonRegular::Socket}};

// Makes the kind at `at` (whatever stood there is removed first); false when it could not.
inline bool makeNonRegular(const std::filesystem::path& at, NonRegular kind) {
  std::error_code ec;
  std::filesystem::remove_all(at, ec);
  std::filesystem::create_directories(at.parent_path(), ec);
  if (kind == NonRegular::Fifo) return ::mkfifo(at.c_str(), 0600) == 0;
  if (kind == NonRegular::Folder) return std::filesystem::create_directory(at, ec);
  // A socket's name stays after its socket is closed: an open() of it fails with ENXIO.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (at.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, at.c_str(), at.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

// Whether the name is still of the kind (nothing replaced it).
inline bool isStillNonRegular(const std::filesystem::path& at, NonRegular kind) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return false;
  if (kind == NonRegular::Fifo) return S_ISFIFO(st.st_mode);
  if (kind == NonRegular::Folder) return S_ISDIR(st.st_mode);
  return S_ISSOCK(st.st_mode);
}

// Whether the name is a FIFO that something holds open for reading, a reader stuck in open()
// included; such a reader is let go (it reads an empty file).
inline bool releaseFifoReader(const std::filesystem::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool isFifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  ::close(fd);
  return isFifo;
}

// Guards work that must not wait on the FIFOs: when it is still running after `bound`, fired()
// becomes true and the FIFOs' readers are let go until the guard ends.
class FifoRelease {
 public:
  explicit FifoRelease(std::vector<std::filesystem::path> fifos, std::chrono::seconds bound = std::chrono::seconds(60))
      : fifos_(std::move(fifos)), watcher_([this, bound] { watch(bound); }) {}
  ~FifoRelease() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;

  bool fired() const { return fired_.load(); }

 private:
  void watch(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> hold(lock_);
    if (wake_.wait_for(hold, bound, [this] { return done_; })) return;
    fired_ = true;
    while (!done_) {
      for (const std::filesystem::path& fifo : fifos_) releaseFifoReader(fifo);
      wake_.wait_for(hold, std::chrono::milliseconds(50), [this] { return done_; });
    }
  }

  std::vector<std::filesystem::path> fifos_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread watcher_;  // last: it starts once everything above is made
};
