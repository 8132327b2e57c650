// The runner's message pump inside the program's loop: a quit it meets (a close while a command
// run from the pump pumped too) still ends the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "automation/script_conventions.h"
#include "platform/window_host.h"
#include "tests/shell/qt_test_app.h"

namespace {

TEST(ScriptPump, AQuitMetByThePumpStillEndsTheMainLoop) {
  testApplication();
  window::postQuit(7);
  pumpMessages(0);
  // Only a guard against hanging the suite when the quit was kept: it fires long after the loop
  // would have ended, and its code tells the two apart.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  guard.start(120'000);
  EXPECT_EQ(window::runMessageLoop(), 7);
  EXPECT_FALSE(window::quitRequested());
}

}  // namespace
