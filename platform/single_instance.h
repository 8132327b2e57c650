// One running editor per user: a lock file held for the life of the first instance, and a local
// socket on which the first instance accepts a second start's file. Both live in a private
// folder (mode 0700, owner checked) of the user's runtime folder; the socket accepts only peers
// of the same user and messages of a bounded size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace single_instance {

// The largest hand-over accepted: a path of 32,767 UTF-16 units with its terminator.
inline constexpr std::uint32_t kMaxHandOverBytes = 65536;

// The private folder ($XDG_RUNTIME_DIR/kordane, else /tmp/kordane-<uid>), created when missing;
// false when it cannot be made safe (another owner, a link, loose permissions that cannot be fixed).
bool privateFolder(std::filesystem::path* folder);

enum class LockResult { Acquired, AlreadyHeld, Failed };

// Holds the named lock for the life of the object (and so of the process).
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  LockResult acquire(const std::string& name);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// What a second start sends: identifier 1 and the UTF-16 path with its terminator (or no data).
struct HandOver {
  std::uint32_t id = 0;
  std::uint32_t byteCount = 0;
  std::u16string data;  // byteCount / 2 units as received (may hold NULs)
  bool hasData = false;
};

// Listens on the named socket while it exists; each accepted hand-over is given to the handler on
// the user-interface thread (Qt's event loop drives it).
class HandOverServer {
 public:
  using Handler = std::function<void(const HandOver&)>;
  HandOverServer();
  ~HandOverServer();
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;
  bool listen(const std::string& name, Handler handler);
  void close();
  // Serves one waiting connection, if any (the event loop calls it; tests may call it directly).
  void serveOne();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class HandOverResult { Delivered, NoListener, Failed };

// Connects to the running instance (tries `attempts` times, `intervalMs` apart, sleeping after each
// miss) and sends the path (empty: no data). Waits for the running instance's answer.
HandOverResult handOverToRunning(const std::string& name, const std::u16string& path, int attempts = 50,
                                 int intervalMs = 100);

}  // namespace single_instance
