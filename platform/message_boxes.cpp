#include "platform/message_boxes.h"

#include "platform/dialogs.h"
#include "platform/switches.h"

namespace {

platform::MessageIcon iconOf(std::uint32_t style) {
  switch (style & 0xF0) {
    case kMbIconError: return platform::MessageIcon::Error;
    case kMbIconQuestion: return platform::MessageIcon::Question;
    case kMbIconWarning: return platform::MessageIcon::Warning;
    default: return platform::MessageIcon::Information;
  }
}

}  // namespace

int messageBox(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style) {
  const std::uint32_t buttons = style & 0xF;
  if (buttons == kMbYesNo || buttons == kMbYesNoCancel)
    return platform::askQuestion(owner, text, caption, iconOf(style), buttons == kMbYesNoCancel,
                                 (style & kMbDefButton2) != 0);
  if (buttons == kMbOkCancel)
    return platform::askOkCancel(owner, text, caption, iconOf(style)) == platform::kAnswerOk ? kIdOk : kIdCancel;
  platform::showMessageBox(owner, text, caption, iconOf(style));
  return kIdOk;
}

void showMessage(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style) {
  if (isTestMode() && !translationRun.load()) {
    suppressedBoxCount.fetch_add(1);
    return;
  }
  messageBox(owner, text, caption, style);
}

int askYesNoWithTestAnswer(void* owner, const std::u16string& text, const std::u16string& caption,
                           std::uint32_t style) {
  const bool okCancel = (style & 0xF) == kMbOkCancel;
  if (autoAnswerNo()) return okCancel ? kIdCancel : kIdNo;
  if (autoAnswerYes()) return okCancel ? kIdOk : kIdYes;
  return messageBox(owner, text, caption, style);
}
