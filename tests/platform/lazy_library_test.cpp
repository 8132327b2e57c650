#include "platform/lazy_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(LazyLibrary, FindsTheFunctionAndEndsTheProgramWhenALibraryIsMissing) {
  using Cosine = double (*)(double);
  const auto cosine = reinterpret_cast<Cosine>(platform::lazySymbol("libm.so.6", "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
  EXPECT_EQ(platform::lazySymbol("libm.so.6", "cos"), reinterpret_cast<void*>(cosine));

  // As the system's loader would at start: a message naming what is missing, then the end.
  EXPECT_DEATH(platform::lazySymbol("libkd-missing.so.1", "f"), "libkd-missing.so.1");
  EXPECT_DEATH(platform::lazySymbol("libm.so.6", "kd_missing_function"), "kd_missing_function");
}

TEST(LazyLibrary, NamesTheFirstLibraryThatCannotBeOpened) {
  EXPECT_EQ(platform::firstMissingLibrary({"libm.so.6"}), "");
  EXPECT_EQ(platform::firstMissingLibrary({"libm.so.6", "libkd-missing.so.1", "libkd-missing.so.2"}),
            "libkd-missing.so.1");
  // A library that could not be opened is tried again, not remembered as missing.
  EXPECT_EQ(platform::firstMissingLibrary({"libkd-missing.so.1"}), "libkd-missing.so.1");
}

// A worker that is still running while the program exits may make its first call to a library
// after the static objects are gone (a motion estimate freeing its scaler did): the table of
// opened libraries must still be there. The handler registered before the table was made runs
// after the table's destructor would have; the child is a fresh process, so the table is made here.
TEST(LazyLibrary, ALibraryCanStillBeOpenedWhileTheProgramExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(platform::firstMissingLibrary({"libm.so.6"}).empty() ? 3 : 4); });
        platform::lazySymbol("libm.so.6", "cos");
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
