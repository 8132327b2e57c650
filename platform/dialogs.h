// Message boxes and file dialogs, reached through one table of service functions so that no code
// outside platform/ calls the dialog classes directly: tests and the translation probe swap the
// entries to answer them, and installQtDialogs() fills them with the plain Qt dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class MessageIcon { Information, Warning, Error, Question };

struct FileFilter {
  std::u16string description;  // translated
  std::u16string pattern;      // e.g. "*.kdcut"
};

struct FileDialogRequest {
  void* owner = nullptr;  // the owning window, null for none
  std::u16string title;
  std::vector<FileFilter> filters;
  std::u16string initialName;       // file name box
  std::u16string defaultExtension;  // without the dot; added when the typed name has none
  bool mustExist = false;           // open: the file and its folder must exist
  bool overwritePrompt = false;     // save: ask before replacing an existing file
  bool multiple = false;            // open: several files may be chosen
};

struct DialogServices {
  // One message box with the given caption and icon; returns when the user closed it.
  std::function<void(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon)>
      messageBox;
  // The chosen files; empty when the user cancelled.
  std::function<std::vector<std::filesystem::path>(const FileDialogRequest&)> openFiles;
  // The chosen target; empty when the user cancelled.
  std::function<std::filesystem::path(const FileDialogRequest&)> saveFile;
};

// The process's table. Entries left empty behave as dismissed dialogs (no box, no file).
DialogServices& dialogServices();

void showMessageBox(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon);
std::vector<std::filesystem::path> showOpenFileDialog(const FileDialogRequest& request);
std::filesystem::path showSaveFileDialog(const FileDialogRequest& request);

// Fills the table with QMessageBox and QFileDialog (needs a QApplication).
void installQtDialogs();

}  // namespace platform
