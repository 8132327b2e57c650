#include "platform/gui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Work is handed over only while the application's loop may still run it: the gate closes when
// the application is about to quit, so a worker never posts to an application being torn down.
struct GuiGate {
  std::mutex lock;
  bool watched = false;
  bool open = false;
};

GuiGate& gate() {
  static auto* g = new GuiGate;  // workers may still ask while the process ends
  return *g;
}

// Posts `work` while the gate is open (opening it on first use); false once the application quits.
bool postThroughGate(std::function<void()> work) {
  GuiGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (!g.watched) {
    g.watched = g.open = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
      std::lock_guard<std::mutex> closing(gate().lock);
      gate().open = false;
    });
  }
  if (!g.open) return false;
  return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// The end of one handed-over piece of work: run, or dropped unrun with the application's queue.
struct Completion {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  void finish() {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    ended.notify_all();
  }
};

struct FinishOnDestruction {
  explicit FinishOnDestruction(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
  FinishOnDestruction(const FinishOnDestruction&) = delete;
  FinishOnDestruction& operator=(const FinishOnDestruction&) = delete;
  ~FinishOnDestruction() { completion->finish(); }
  std::shared_ptr<Completion> completion;
};

}  // namespace

bool runOnGuiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    work();
    return true;
  }
  auto completion = std::make_shared<Completion>();
  auto ran = std::make_shared<bool>(false);
  auto guard = std::make_shared<FinishOnDestruction>(completion);
  if (!postThroughGate([&work, ran, guard] {
        work();
        *ran = true;
      }))
    return false;
  guard.reset();  // from here the posted call alone keeps it: its end (run or dropped) finishes
  std::unique_lock<std::mutex> hold(completion->lock);
  completion->ended.wait(hold, [&] { return completion->done; });
  return *ran;
}

bool postToGuiThread(std::function<void()> work) { return postThroughGate(std::move(work)); }

}  // namespace platform
