// Runs once per interface language (KD_LANG set by the test registration): the preset labels are
// the catalogue's translations of their Korean keys, and the frame-rate and resolution rows read
// the same everywhere.
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"
#include "project/presets.h"

namespace {

TEST(PresetLanguage, LabelsFollowTheInterfaceLanguage) {
  const PresetTables& t = presetTables();
  const std::string code = uiLanguageCode();
  const std::u16string multiply = t.blendModeLabels[1];
  const std::u16string none = t.transitionLabels[0];
  if (code == "ko") {
    EXPECT_EQ(multiply, u"곱하기");
    EXPECT_EQ(none, u"없음");
  } else {
    EXPECT_NE(multiply, u"곱하기");
    EXPECT_EQ(multiply, utf8ToWide(findTranslation("곱하기")));
    EXPECT_EQ(std::u16string(t.stickerShapes[6].label), utf8ToWide(findTranslation("💬 말풍선")));
  }
  // One Korean key, one translation, in every table that shows it.
  EXPECT_EQ(std::u16string(t.maskShapeLabels[0]), none);
  EXPECT_EQ(std::u16string(t.exportFpsLabels[3]), u"60fps");
  EXPECT_EQ(std::u16string(t.exportResolutionLabels[4]), u"2K");
  EXPECT_EQ(trMissCount(), 0);
}

}  // namespace
