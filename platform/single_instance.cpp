/*
 * Keeps one instance per user and passes a second start's path to the first over a Unix socket.
 * Lock file and socket share one private folder and are told apart by their suffix. The process
 * that gets the lock may listen, since listening removes whatever socket file is there; another
 * start connects and sends a 12-byte header, a flag byte and perhaps UTF-16 data. The server reads
 * this in one blocking pass, runs the handler and then answers with one byte, which the sender
 * takes as delivery.
 */
#include "platform/single_instance.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace single_instance {
namespace {

constexpr char kMagic[4] = {'K', 'D', 'H', 'O'};
constexpr std::size_t kHeaderBytes = 12;  // magic, id, byte count

// A folder we may trust: a real folder (no link), ours, closed to everyone else.
bool makePrivate(const std::filesystem::path& folder) {
  // An existing folder is accepted here and judged by the checks below. Only the last path level
  // is created, so the parent must exist.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report on its target instead.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool socketAddress(const std::string& name, sockaddr_un* addr, std::filesystem::path* pathOut) {
  std::filesystem::path folder;
  if (!privateFolder(&folder)) return false;
  const std::filesystem::path path = folder / (name + ".sock");
  const std::string s = path.string();
  // The path must leave room for its terminating zero in the fixed sun_path array; a longer one is
  // refused, because a cut path would name another file.
  if (s.size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, s.c_str(), s.size() + 1);
  if (pathOut) *pathOut = path;
  return true;
}

// Least significant byte first, whatever the machine's own order: 6 is sent as 06 00 00 00. getU32
// is the inverse.
void putU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t getU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A stream socket may return fewer bytes than asked, so this loops until the count is reached. End
// of stream and an expired timeout both count as failure, while an interrupted call is repeated.
bool readAll(int fd, unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return false;
  }
  return true;
}

bool writeAll(int fd, const unsigned char* buffer, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE would end
    // the process by default.
    const ssize_t n = ::send(fd, buffer + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return false;
  }
  return true;
}

void setTimeouts(int fd, int milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  // The remainder goes into microseconds: 2500 ms becomes 2 s and 500000 us.
  tv.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

bool privateFolder(std::filesystem::path* folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base;
  if (runtime && runtime[0] == '/') {
    base = std::filesystem::path(runtime) / "kordane";
  } else {
    base = std::filesystem::path("/tmp") / ("kordane-" + std::to_string(::geteuid()));
  }
  if (!makePrivate(base)) return false;
  *folder = base;
  return true;
}

InstanceLock::~InstanceLock() { release(); }

LockResult InstanceLock::acquire(const std::string& name) {
  // Any lock this object already holds is dropped first, even if the new attempt then fails.
  release();
  std::filesystem::path folder;
  if (!privateFolder(&folder)) return LockResult::Failed;
  const std::filesystem::path path = folder / (name + ".lock");
  // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
  // lock after this process ends. The file stays on disk after release; the flock on it, not its
  // existence, says whether an instance runs.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockResult::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? LockResult::AlreadyHeld : LockResult::Failed;
  }
  fd_ = fd;
  return LockResult::Acquired;
}

void InstanceLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

struct HandOverServer::Impl {
  int fd = -1;
  std::filesystem::path path;
  Handler handler;
  std::unique_ptr<QSocketNotifier> notifier;
};

HandOverServer::HandOverServer() : impl_(std::make_unique<Impl>()) {}
HandOverServer::~HandOverServer() { close(); }

bool HandOverServer::listen(const std::string& name, Handler handler) {
  close();
  sockaddr_un addr{};
  if (!socketAddress(name, &addr, &impl_->path)) return false;
  // Non-blocking, so accepting with nobody waiting returns at once. On Linux the accepted socket
  // doesn't inherit this, and its reads block up to their timeout.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Only the holder of the instance lock listens, so a socket file left here belongs to an
  // instance that has ended.
  ::unlink(addr.sun_path);
  // bind creates the socket file with permissions cut by the umask, so it is closed to others from
  // the start. The mask is process-wide and is put back at once.
  const mode_t oldMask = ::umask(077);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(oldMask);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  impl_->fd = fd;
  impl_->handler = std::move(handler);
  impl_->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [this] { serveOne(); });
  return true;
}

void HandOverServer::close() {
  if (!impl_) return;
  // The notifier goes before the descriptor it watches is closed. The socket file is removed only
  // if listening had succeeded, so a failed listen unlinks nothing here.
  impl_->notifier.reset();
  if (impl_->fd >= 0) {
    ::close(impl_->fd);
    ::unlink(impl_->path.c_str());
  }
  impl_->fd = -1;
}

void HandOverServer::serveOne() {
  if (impl_->fd < 0) return;
  const int client = ::accept4(impl_->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's user id, so the check doesn't rest on anything the peer sends.
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
    ::close(client);
    return;
  }
  setTimeouts(client, 2000);  // a stalled peer cannot hold the window for long
  unsigned char header[kHeaderBytes];
  if (!readAll(client, header, sizeof header) || std::memcmp(header, kMagic, 4) != 0) {
    ::close(client);
    return;
  }
  HandOver message;
  message.id = getU32(header + 4);
  message.byteCount = getU32(header + 8);
  const std::uint32_t payload = getU32(header + 8);
  // Tested before the buffer is sized, so the announced count can't cause an allocation above the
  // limit.
  if (payload > kMaxHandOverBytes) {
    ::close(client);
    return;
  }
  // A flag byte says whether data follows: a start without a file announces two bytes and sends none.
  std::vector<unsigned char> bytes;
  unsigned char flag = 0;
  if (!readAll(client, &flag, 1)) {
    ::close(client);
    return;
  }
  message.hasData = flag != 0;
  if (message.hasData) {
    bytes.resize(payload);
    if (payload > 0 && !readAll(client, bytes.data(), payload)) {
      ::close(client);
      return;
    }
    // Six bytes 2F 00 61 00 00 00 become three units, '/', 'a' and the terminator, which stays in
    // the data for the handler to deal with. An odd last byte is dropped.
    message.data.resize(payload / 2);
    for (std::size_t i = 0; i < message.data.size(); ++i)
      message.data[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // The handler runs before the answer, so the sender keeps waiting while it works, and its read
  // timeout of 10 seconds bounds how long it may take.
  if (impl_->handler) impl_->handler(message);
  const unsigned char answer = 1;
  writeAll(client, &answer, 1);
  ::close(client);
}

HandOverResult handOverToRunning(const std::string& name, const std::u16string& path, int attempts, int intervalMs) {
  sockaddr_un addr{};
  if (!socketAddress(name, &addr, nullptr)) return HandOverResult::Failed;
  int fd = -1;
  for (int i = 0; i < attempts; ++i) {
    // Each attempt uses a fresh socket, since one whose connect failed can't be portably reused.
    // With the defaults, 50 misses sleep 100 ms each, about 5 seconds in all.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOverResult::Failed;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    ::close(fd);
    fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  if (fd < 0) return HandOverResult::NoListener;
  setTimeouts(fd, 10000);
  // Identifier 1, the byte count of the path with its terminator (2 without a path), then the
  // UTF-16 units; "no data" is said by the flag byte.
  const std::uint32_t byteCount = static_cast<std::uint32_t>((path.size() + 1) * 2);
  // A path of 32767 units gives 65536 bytes and passes; one more unit gives 65538 and is refused.
  if (byteCount > kMaxHandOverBytes) {
    ::close(fd);
    return HandOverResult::Failed;
  }
  std::vector<unsigned char> message(kHeaderBytes + 1);
  std::memcpy(message.data(), kMagic, 4);
  putU32(message.data() + 4, 1);
  putU32(message.data() + 8, byteCount);
  message[kHeaderBytes] = path.empty() ? 0 : 1;
  if (!path.empty()) {
    for (char16_t c : path) {
      message.push_back(static_cast<unsigned char>(c & 0xFF));
      message.push_back(static_cast<unsigned char>(c >> 8));
    }
    message.push_back(0);
    message.push_back(0);
  }
  unsigned char answer = 0;
  // A successful connect only means the connection is queued; the answer byte shows that the other
  // side has handled it.
  const bool ok = writeAll(fd, message.data(), message.size()) && readAll(fd, &answer, 1);
  ::close(fd);
  return ok ? HandOverResult::Delivered : HandOverResult::Failed;
}

}  // namespace single_instance
