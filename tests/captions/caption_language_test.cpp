// The caption language: the stored choice when it is one of the table, else the interface
// language; its names; and the menu that stores a choice (and leaves the setting alone when
// dismissed).
#include <gtest/gtest.h>

#include "captions/caption_language.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/support/temp_home.h"
#include "ui/settings.h"

namespace {

// Both Chinese interface codes share one caption code, "nb" becomes "no", and codes that are not
// known, even a one-letter one, fall back to Korean.
TEST(CaptionLanguage, FromTheInterfaceLanguage) {
  const struct {
    const char* ui;
    const char16_t* caption;
  } cases[] = {{"ko", u"ko"}, {"en", u"en"}, {"zh-tw", u"zh"}, {"zh-cn", u"zh"}, {"nb", u"no"},
               {"pt", u"pt"}, {"fa", u"fa"}, {"xx", u"ko"},    {"z", u"ko"}};
  for (const auto& c : cases) EXPECT_EQ(captionLanguageForUiCode(c.ui), c.caption) << c.ui;
}

TEST(CaptionLanguage, StoredChoiceOnlyWhenKnown) {
  EditorState s;
  const struct {
    const char16_t* stored;
    // The expected fallback is computed from the current interface language, so the cases hold
    // whatever that language is. "JA" falling back shows that the stored code is compared with
    // case.
    std::u16string used;
  } cases[] = {{u"auto", u"auto"}, {u"ja", u"ja"}, {u"", captionLanguageFromUi()},
               {u"klingon", captionLanguageFromUi()}, {u"JA", captionLanguageFromUi()}};
  for (const auto& c : cases) {
    s.whisperLang = c.stored;
    EXPECT_EQ(captionLanguage(&s), c.used) << wideToUtf8(c.stored);
  }
  // Without a state there is no stored choice, so the interface language decides.
  EXPECT_EQ(captionLanguage(nullptr), captionLanguageFromUi());
  EXPECT_EQ(captionLanguageName(u"auto"), tr(u"자동 감지"));
  EXPECT_EQ(captionLanguageName(u"de"), u"Deutsch");
  // A code outside the table serves as its own name.
  EXPECT_EQ(captionLanguageName(u"xx"), u"xx");
}

TEST(CaptionLanguage, MenuStoresTheChoice) {
  TempHome home;
  EditorState s;
  s.whisperLang = u"ja";
  capfx::DialogRecorder dialogs;

  dialogs.menuAnswer = 0;  // dismissed
  showCaptionLanguageMenu(s);
  ASSERT_EQ(dialogs.menus.size(), 1u);
  // This reference points into the recorder's list, which may move when another menu is recorded;
  // the later check therefore goes through menus.back().
  const std::vector<platform::MenuItem>& items = dialogs.menus[0];
  ASSERT_EQ(items.size(), 27u);  // automatic, separator, 25 languages
  EXPECT_EQ(items[0].id, 1);
  EXPECT_EQ(items[0].text, tr(u"자동 감지"));
  EXPECT_FALSE(items[0].checked);
  EXPECT_EQ(items[1].id, 0);
  // Language ids start at 100 and rows at 2, so row 4 has id 102 and row 26 has id 124.
  EXPECT_EQ(items[4].id, 102);
  EXPECT_EQ(items[4].text, u"日本語");
  EXPECT_TRUE(items[4].checked);
  EXPECT_EQ(items[26].id, 124);
  EXPECT_EQ(s.whisperLang, u"ja");
  // The state was set directly, so an empty setting proves that dismissing the menu wrote nothing.
  EXPECT_EQ(readSettingString("WhisperLang"), u"");

  dialogs.menuAnswer = 1;
  showCaptionLanguageMenu(s);
  EXPECT_EQ(s.whisperLang, u"auto");
  EXPECT_EQ(readSettingString("WhisperLang"), u"auto");
  EXPECT_EQ(captionLanguageName(captionLanguage(&s)), tr(u"자동 감지"));

  // Id 122 is language 22 counted from zero, Dutch; the choice must reach both the state and the
  // stored setting.
  dialogs.menuAnswer = 122;
  showCaptionLanguageMenu(s);
  EXPECT_TRUE(dialogs.menus.back()[0].checked);  // the menu showed "auto" as the choice
  EXPECT_EQ(s.whisperLang, u"nl");
  EXPECT_EQ(readSettingString("WhisperLang"), u"nl");
}

}  // namespace
