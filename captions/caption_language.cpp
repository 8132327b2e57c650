/*
 * Decides which language code the speech tool is given and lets the user change it from a pop-up
 * menu. One table of codes and native names serves validation, display and menu building. A stored
 * choice wins if it is "auto" or in the table; otherwise the interface language is mapped to a
 * table code. The menu writes its choice to both the editor state and the saved settings.
 */
#include "captions/caption_language.h"

#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "ui/settings.h"

namespace {

struct CaptionLanguageRow {
  const char16_t* code;
  const char16_t* name;  // the language's own name, never translated
};

// The row number gives the menu id (100 + row).
constexpr CaptionLanguageRow kCaptionLanguages[] = {
    {u"ko", u"한국어"},          {u"en", u"English"},          {u"ja", u"日本語"},       {u"zh", u"中文"},
    {u"vi", u"Tiếng Việt"},      {u"th", u"ไทย"},              {u"id", u"Bahasa Indonesia"}, {u"ms", u"Bahasa Melayu"},
    {u"hi", u"हिन्दी"},            {u"ar", u"العربية"},          {u"fa", u"فارسی"},        {u"tr", u"Türkçe"},
    {u"ru", u"Русский"},         {u"uk", u"Українська"},       {u"pl", u"Polski"},       {u"cs", u"Čeština"},
    {u"sk", u"Slovenčina"},      {u"de", u"Deutsch"},          {u"fr", u"Français"},     {u"es", u"Español"},
    {u"it", u"Italiano"},        {u"pt", u"Português"},        {u"nl", u"Nederlands"},   {u"sv", u"Svenska"},
    {u"no", u"Norsk"},
};
constexpr int kRowCount = static_cast<int>(std::size(kCaptionLanguages));
constexpr int kAutoId = 1;
constexpr int kFirstRowId = 100;

// Exact match only; -1 means the code is not in the table, and callers use that as their validity
// test.
int rowOf(std::u16string_view code) {
  for (int i = 0; i < kRowCount; ++i)
    if (code == kCaptionLanguages[i].code) return i;
  return -1;
}

}  // namespace

std::u16string captionLanguageForUiCode(std::string_view uiCode) {
  // Only the first two letters count for Chinese, so its regional variants share one row. Other
  // codes must match a row in full.
  if (uiCode.size() >= 2 && uiCode.substr(0, 2) == "zh") return u"zh";
  if (uiCode == "nb") return u"no";
  const std::u16string code = utf8ToWide(uiCode);
  return rowOf(code) >= 0 ? code : std::u16string(u"ko");
}

std::u16string captionLanguageFromUi() { return captionLanguageForUiCode(uiLanguageCode()); }

std::u16string captionLanguage(const EditorState* state) {
  if (state != nullptr) {
    if (state->whisperLang == u"auto") return u"auto";
    // A stored code that the table does not know is passed over rather than handed to the tool.
    if (rowOf(state->whisperLang) >= 0) return state->whisperLang;
  }
  return captionLanguageFromUi();
}

std::u16string captionLanguageName(std::u16string_view code) {
  if (code == u"auto") return tr(u"자동 감지");
  const int row = rowOf(code);
  return row >= 0 ? std::u16string(kCaptionLanguages[row].name) : std::u16string(code);
}

void showCaptionLanguageMenu(EditorState& s) {
  const std::u16string current = captionLanguage(&s);
  std::vector<platform::MenuItem> items;
  items.push_back({kAutoId, tr(u"자동 감지"), false, current == u"auto"});
  // Id 0 matches neither test after the menu returns, so this entry can never store a language.
  items.push_back({0, u"", false, false});
  for (int i = 0; i < kRowCount; ++i)
    items.push_back({kFirstRowId + i, kCaptionLanguages[i].name, false, current == kCaptionLanguages[i].code});
  const Rect& button = s.captionLangRect;
  const Point at = s.mainWindow ? window::clientToScreen(s.mainWindow, Point{button.left, button.bottom})
                                : Point{button.left, button.bottom};
  window::releaseCapture();
  if (s.mainWindow) window::bringToFront(s.mainWindow);
  const int id = platform::showPopupMenu(s.mainWindow, items, at.x, at.y);
  std::u16string chosen;
  if (id == kAutoId) chosen = u"auto";
  // Turns the id back into a row: 103 is row 3, "zh". The upper bound keeps the index inside the
  // table.
  if (id >= kFirstRowId && id < kFirstRowId + kRowCount) chosen = kCaptionLanguages[id - kFirstRowId].code;
  // Still empty when the menu was dismissed, so the setting stays as it was.
  if (chosen.empty()) return;
  s.whisperLang = chosen;
  writeSettingString("WhisperLang", chosen);
  if (s.mainWindow) window::invalidate(s.mainWindow);
}
