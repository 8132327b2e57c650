#include "platform/lazy_library.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
