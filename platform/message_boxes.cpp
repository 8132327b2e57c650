/*
 * Turns a style word into a call of the platform dialogs and maps the outcome to the kId answers.
 * showMessage first asks suppressBoxInScriptedRun whether the box may appear, while
 * askYesNoWithTestAnswer first looks for a preset answer. Both end in messageBox, which applies no
 * such rule itself.
 */
#include "platform/message_boxes.h"

#include <cstdio>

#include "platform/dialogs.h"
#include "platform/switches.h"
#include "platform/utf.h"

namespace {

platform::MessageIcon iconOf(std::uint32_t style) {
  // The icon is a value in the second hex digit, not a set of separate bits: warning (0x30)
  // contains the bits of error (0x10) and question (0x20), so the whole digit is compared.
  switch (style & 0xF0) {
    case kMbIconError: return platform::MessageIcon::Error;
    case kMbIconQuestion: return platform::MessageIcon::Question;
    case kMbIconWarning: return platform::MessageIcon::Warning;
    default: return platform::MessageIcon::Information;
  }
}

// One line whatever the text: its line breaks become " / ".
std::string logLineOf(const std::u16string& caption, const std::u16string& text) {
  std::string line = "box not shown (scripted run): " + wideToUtf8(caption) + ": ";
  for (const char c : wideToUtf8(text)) {
    // Only the line feed yields a separator and carriage returns are dropped, so a CR LF pair
    // gives one " / ".
    if (c == '\n') line += " / ";
    else if (c != '\r') line += c;
  }
  return line + "\n";
}

}  // namespace

int messageBox(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style,
               LeftToRightRun path) {
  // The lowest hex digit names the buttons: 0x134 is Yes/No (0x4) with a warning icon (0x30) and
  // the second button as default (0x100).
  const std::uint32_t buttons = style & 0xF;
  if (buttons == kMbYesNo || buttons == kMbYesNoCancel)
    return platform::askQuestion(owner, text, caption, iconOf(style), buttons == kMbYesNoCancel,
                                 (style & kMbDefButton2) != 0);
  if (buttons == kMbOkCancel)
    return platform::askOkCancel(owner, text, caption, iconOf(style)) == platform::kAnswerOk ? kIdOk : kIdCancel;
  platform::showMessageBox(owner, text, caption, iconOf(style), path);
  return kIdOk;
}

bool suppressBoxInScriptedRun(const std::u16string& text, const std::u16string& caption) {
  if (!isTestMode() || translationRun.load()) return false;
  suppressedBoxCount.fetch_add(1);
  const std::string line = logLineOf(caption, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed at once, so the line is out even if the run ends abruptly afterwards.
  std::fflush(stderr);
  return true;
}

void showMessage(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style,
                 LeftToRightRun path) {
  if (suppressBoxInScriptedRun(text, caption)) return;
  messageBox(owner, text, caption, style, path);
}

int askYesNoWithTestAnswer(void* owner, const std::u16string& text, const std::u16string& caption,
                           std::uint32_t style) {
  const bool okCancel = (style & 0xF) == kMbOkCancel;
  // The "no" answer is tested first, so it wins when both are set.
  if (autoAnswerNo()) return okCancel ? kIdCancel : kIdNo;
  if (autoAnswerYes()) return okCancel ? kIdOk : kIdYes;
  return messageBox(owner, text, caption, style);
}
