#include "platform/gui_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

bool runOnGuiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    work();
    return true;
  }
  return QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool postToGuiThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace platform
