/*
 * Writes values through the typed setting calls and reads them back, to show what comes back for a
 * given type, length or state of the store. Each test makes its TempHome first, so the shared
 * value names start out unset. The defaults passed differ from the values written, which tells the
 * two apart.
 */
#include "ui/settings.h"

#include "platform/settings_store.h"
#include "platform/switches.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(Settings, TypedValuesAndTheirDefaults) {
    TempHome home;
    EXPECT_EQ(readSettingDword("eulaVer", 7), 7);
    writeSettingDword("eulaVer", 1);
    EXPECT_EQ(readSettingDword("eulaVer", 0), 1);
    writeSettingString("ShowWave", u"1");
    EXPECT_EQ(readSettingDword("ShowWave", 0), 0) << "a string stored where a DWORD is read gives the default";
    writeSettingDword("WhisperDir", 5);
    EXPECT_EQ(readSettingString("WhisperDir"), u"");
}

TEST(Settings, StringLengthLimits) {
    TempHome home;
    // 259 units and the terminator make 520 bytes, which still fits; the 260 units below make 522
    // and read as empty.
    const std::u16string fits(259, u'가');
    writeSettingString("WhisperDir", fits);
    EXPECT_EQ(readSettingString("WhisperDir"), fits);
    writeSettingString("WhisperDir", std::u16string(260, u'a'));
    EXPECT_EQ(readSettingString("WhisperDir"), u"") << "more than 520 bytes with the terminator";
    // A value with an embedded NUL reads up to it.
    settings::writeString(kSettingsKey, "WhisperLang", std::u16string(u"ko\0xx", 5));
    EXPECT_EQ(readSettingString("WhisperLang"), u"ko");
}

TEST(Settings, TranslationSelfTestLeavesSettingsAlone) {
    TempHome home;
    writeSettingDword("eulaVer", 3);
    // While this process-wide flag is set, writes are dropped and reads give the default. It must
    // be cleared again, or later tests would inherit it.
    translationRun = true;
    writeSettingDword("eulaVer", 1);
    writeSettingString("WhisperModel", u"x.bin");
    EXPECT_EQ(readSettingDword("eulaVer", 0), 0);
    EXPECT_EQ(readSettingString("WhisperModel"), u"");
    translationRun = false;
    EXPECT_EQ(readSettingDword("eulaVer", 0), 3);
    EXPECT_EQ(readSettingString("WhisperModel"), u"");
}

TEST(Settings, WriteFailuresAreIgnored) {
    TempHome home;
    // The config home is a file: nothing can be written, nothing is thrown or reported.
    std::filesystem::remove_all(home.config);
    { std::ofstream(home.config) << "x"; }
    writeSettingDword("eulaVer", 1);
    EXPECT_EQ(readSettingDword("eulaVer", 9), 9);
}

}  // namespace
