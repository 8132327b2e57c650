#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/termination_watch.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/wait_for.h"

namespace {

void setDisposition(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

void (*dispositionOf(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Each request to end reaches the watch's call on this thread through the event loop, whichever
// thread the signal lands on; the handler stays in place once taken (a second signal of a kind ends
// the program through it, see the export's end in tests/automation); the watch's end puts back
// what was there before.
TEST(TerminationWatch, EachRequestToEndIsCalledOnTheEventLoopOnce) {
  testApplication();
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(sig));
    setDisposition(sig, SIG_DFL);  // the test's runner may have left it ignored
    int calls = 0;
    {
      platform::TerminationWatch watch([&calls] { ++calls; });
      EXPECT_NE(dispositionOf(sig), SIG_DFL);
      ASSERT_EQ(::kill(::getpid(), sig), 0);
      EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return calls > 0;
      }));
      EXPECT_NE(dispositionOf(sig), SIG_DFL);
      QCoreApplication::processEvents();
      EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(dispositionOf(sig), SIG_DFL);
  }
}

// A program started with a signal ignored (nohup, a background job) keeps ignoring it.
TEST(TerminationWatch, AnIgnoredSignalStaysIgnored) {
  testApplication();
  setDisposition(SIGHUP, SIG_IGN);
  {
    platform::TerminationWatch watch([] {});
    EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
    EXPECT_NE(dispositionOf(SIGTERM), SIG_DFL);
  }
  EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(dispositionOf(SIGTERM), SIG_DFL);
  setDisposition(SIGHUP, SIG_DFL);
}

}  // namespace
