// A window destroyed by a message pumped inside one of its own handlers (a long command run from a
// click or a key pumps the window's messages while it works) outlives that handler, which goes on
// with a live widget, and is freed once the handler has returned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/window_host.h"
#include "tests/shell/qt_test_app.h"

namespace {

// The message the case turns into the pumping command, and what the procedure saw.
std::uint32_t commandMessage = 0;
bool destroyedInsideCommand = false;

LResult pumpingProcedure(WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == commandMessage) {
    // The user closes the window while the command runs.
    window::postWindowMessage(w, wm::kClose, 0, 0);
    for (int pass = 0; pass < 3; ++pass) window::pumpPendingMessages();
    destroyedInsideCommand = !window::isWindow(w);
    window::clearQuitRequest();
    return 0;
  }
  return window::defaultWindowProcedure(w, message, wParam, lParam);
}

struct HandlerCase {
  const char* name;
  std::uint32_t message;
  std::unique_ptr<QEvent> (*event)();
};

const HandlerCase kCases[] = {
    {"mouse release", wm::kLButtonUp,
     [] {
       return std::unique_ptr<QEvent>(new QMouseEvent(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
     }},
    {"key press", wm::kKeyDown,
     [] { return std::unique_ptr<QEvent>(new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)); }},
};

class WindowDestroyedInHandler : public ::testing::TestWithParam<HandlerCase> {
 protected:
  static void SetUpTestSuite() { testApplication(); }
};

TEST_P(WindowDestroyedInHandler, IsFreedOnlyAfterTheHandlerReturns) {
  commandMessage = GetParam().message;
  destroyedInsideCommand = false;
  window::CreateRequest request;
  request.procedure = pumpingProcedure;
  request.width = 200;
  request.height = 100;
  const WindowHandle handle = window::createWindow(request);
  ASSERT_NE(handle, nullptr);
  window::showWindow(handle, window::Show::Normal);
  QPointer<QWidget> widget(static_cast<QWidget*>(handle));

  // Under the address sanitizer a handler that went on with a freed widget ends the test here.
  const std::unique_ptr<QEvent> event = GetParam().event();
  QApplication::sendEvent(widget, event.get());

  EXPECT_TRUE(destroyedInsideCommand);
  EXPECT_FALSE(window::isWindow(handle));
  ASSERT_FALSE(widget.isNull()) << "freed while its handler ran";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull()) << "never freed";
}

INSTANTIATE_TEST_SUITE_P(Handlers, WindowDestroyedInHandler, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
