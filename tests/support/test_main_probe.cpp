// A test program for the checks of the test entry point (test_main_check.cmake): one case that
// passes, one that skips itself, one that skips itself in the first iteration only, and one that
// gives a shorter reason the second time, which must be noted as a reason of its own.
#include <gtest/gtest.h>

TEST(TestMainProbe, Passes) { SUCCEED(); }

TEST(TestMainProbe, SkipsItself) { GTEST_SKIP() << "skipped on purpose"; }

// Skipped in the first iteration of a repeated run only; GoogleTest keeps only the last
// iteration's results, which show it passed.
TEST(TestMainProbe, SkipsOnlyTheFirstTime) {
  static int runs = 0;
  if (++runs == 1) GTEST_SKIP() << "skipped on purpose, the first time only";
}

// The second reason is part of the first: both are reasons of their own.
TEST(TestMainProbe, SkipsForAShorterReasonTheSecondTime) {
  static int runs = 0;
  if (++runs == 1) GTEST_SKIP() << "the device stalled for 300 ms";
  GTEST_SKIP() << "the device stalled";
}
