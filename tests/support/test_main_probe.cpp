// A test program for the checks of the test entry point (test_main_check.cmake): one case that
// passes and one that skips itself.
#include <gtest/gtest.h>

TEST(TestMainProbe, Passes) { SUCCEED(); }

TEST(TestMainProbe, SkipsItself) { GTEST_SKIP() << "skipped on purpose"; }
