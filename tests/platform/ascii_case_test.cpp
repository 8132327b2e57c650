#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Only A-Z and a-z change, in any locale: Turkish is the one whose C library folds 'I' otherwise.
TEST(AsciiCase, OnlyAsciiLettersChangeInATurkishLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // scripts/install-deps.sh generates the locale; without it this test proves nothing.
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "the tr_TR.UTF-8 locale is missing";
  EXPECT_EQ(asciiLowered("LOGO.GIF"), "logo.gif");
  EXPECT_EQ(asciiLowered("\xC4\xB0I\xC3\x84"), "\xC4\xB0i\xC3\x84");  // "İIÄ": bytes of other letters stay
  EXPECT_EQ(asciiUpper('i'), 'I');
  EXPECT_EQ(asciiUpper('\xB1'), '\xB1');
  EXPECT_TRUE(equalsAsciiNoCase("--KD-UPD-PROBE", "--kd-upd-probe"));
  EXPECT_TRUE(equalsAsciiNoCase("KD_I18N_SHOTS", "kd_i18n_shots"));
  EXPECT_FALSE(equalsAsciiNoCase("KD_I18N", "KD_I18N_SHOTS"));
  EXPECT_FALSE(equalsAsciiNoCase("\xC4\xB0", "\xC4\xB1"));  // İ and ı are not ASCII case pairs
  EXPECT_TRUE(startsWithAsciiNoCase("kd_i18n_only", "KD_I18N_"));
  EXPECT_TRUE(startsWithAsciiNoCase("KD", ""));
  EXPECT_FALSE(startsWithAsciiNoCase("KD", "KD_"));
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
