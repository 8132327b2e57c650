// A test program for the checks of the test entry point (test_main_check.cmake): one case that
// passes, one that skips itself and one that skips itself in the first iteration only.
#include <gtest/gtest.h>

TEST(TestMainProbe, Passes) { SUCCEED(); }

TEST(TestMainProbe, SkipsItself) { GTEST_SKIP() << "skipped on purpose"; }

// Skipped in the first iteration of a repeated run only; GoogleTest keeps only the last
// iteration's results, which show it passed.
TEST(TestMainProbe, SkipsOnlyTheFirstTime) {
  static int runs = 0;
  if (++runs == 1) GTEST_SKIP() << "skipped on purpose, the first time only";
}
