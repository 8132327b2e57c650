// The language the speech tool is told it hears: chosen from a pop-up menu of the captions tab and
// kept in the WhisperLang setting; until the user chooses, it follows the interface language.
#pragma once

#include <string>
#include <string_view>

struct EditorState;

// "auto" (the tool detects the language) or a code of the caption language table.
std::u16string captionLanguage(const EditorState* state);
std::u16string captionLanguageFromUi();
// The caption language for an interface language code ("zh-tw" gives "zh", "nb" gives "no",
// an unknown code "ko").
std::u16string captionLanguageForUiCode(std::string_view uiCode);
// The text shown for a code: the translated "자동 감지" for "auto", the language's own name for a
// table code, else the value itself.
std::u16string captionLanguageName(std::u16string_view code);
// Shows the menu below the captions tab's language button and stores the choice.
void showCaptionLanguageMenu(EditorState& state);
