#include "platform/dialogs.h"

namespace platform {

DialogServices& dialogServices() {
  static DialogServices services;
  return services;
}

void showMessageBox(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon) {
  if (const auto& box = dialogServices().messageBox) box(owner, text, caption, icon);
}

std::vector<std::filesystem::path> showOpenFileDialog(const FileDialogRequest& request) {
  if (const auto& open = dialogServices().openFiles) return open(request);
  return {};
}

std::filesystem::path showSaveFileDialog(const FileDialogRequest& request) {
  if (const auto& save = dialogServices().saveFile) return save(request);
  return {};
}

}  // namespace platform
