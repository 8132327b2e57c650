// Message boxes, file dialogs and the other doors to the world outside the program's own windows
// (drawn texts, window titles, web pages, child programs, network requests), reached through one
// table of service functions so that no code outside platform/ calls them directly: tests and the
// translation probe swap the entries to see and answer them, and installQtDialogs() fills the
// dialog entries with the plain Qt dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/left_to_right_run.h"

class QPainter;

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

// The answers of a question box, numbered as the window code expects them.
inline constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;

// One item of a popup menu: a command id (0 with an empty text: a separator), its text (a tab
// separates the shortcut shown at the right), greyed and checked marks.
struct MenuItem {
  int id = 0;
  std::u16string text;
  bool greyed = false;
  bool checked = false;
};

// A choice among up to three command links, with an optional details text behind an expander.
struct ChoiceRequest {
  void* owner = nullptr;
  std::u16string title;        // window title
  std::u16string instruction;  // the main instruction
  std::u16string content;
  std::u16string details;      // empty: no details
  std::u16string expander;     // the expander's label
  std::vector<std::u16string> links;  // each "title\ndescription"; the answer numbers them from 1
};

struct DialogServices {
  // One message box with the given caption and icon; returns when the user closed it.
  std::function<void(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon)>
      messageBox;
  // A yes/no question (withCancel adds a cancel button; defaultNo makes No the button that Enter
  // presses, for questions whose Yes cannot be undone); returns kAnswerYes, kAnswerNo or kAnswerCancel.
  std::function<int(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                    bool withCancel, bool defaultNo)>
      question;
  // An OK/Cancel question; returns kAnswerOk or kAnswerCancel.
  std::function<int(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon)>
      okCancel;
  // The command links' dialog; returns the chosen link's number, 0 for cancel or a closed dialog.
  std::function<int(const ChoiceRequest&)> choice;
  // A popup menu at a screen point; returns the chosen id, 0 when dismissed.
  std::function<int(void* owner, const std::vector<MenuItem>& items, int screenX, int screenY)> popupMenu;
  // The chosen files; empty when the user cancelled.
  std::function<std::vector<std::filesystem::path>(const FileDialogRequest&)> openFiles;
  // The chosen target; empty when the user cancelled.
  std::function<std::filesystem::path(const FileDialogRequest&)> saveFile;
  // A folder chooser opening at `start`; the chosen folder, empty when the user cancelled.
  std::function<std::filesystem::path(void* owner, const std::u16string& title, const std::filesystem::path& start)>
      pickFolder;
  // The colour chooser opened on `colour` (0x00BBGGRR) with its full panel and the 16 custom
  // colours, which it may change; true with the chosen colour in `colour` when the user confirmed.
  std::function<bool(void* owner, std::uint32_t& colour, std::array<std::uint32_t, 16>& customColours)> chooseColour;
  // Opens a web page in the user's browser; false when nothing could open it.
  std::function<bool(const std::string& url)> openWebPage;
  // Told of every text a painter draws (not of measurements), before it is drawn, with the
  // drawing flags of qt_text.h. Empty: nobody listens.
  std::function<void(QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags)> textDrawn;
  // Told of every window title, set or given at creation.
  std::function<void(void* window, const std::u16string& title)> windowTextSet;
  // Asked before any child program starts; false refuses the start. Empty: every start may go on.
  std::function<bool(const std::vector<std::string>& arguments)> mayStartProgram;
  // Asked before any network request; false refuses it. Empty: every request may go on.
  std::function<bool(const std::string& url)> mayRequestUrl;
};

// The process's table. Entries left empty behave as dismissed dialogs (no box, no file).
DialogServices& dialogServices();

// `path` marks the part of the text that is a file path or a file name: the box lays it out as a
// left-to-right run (the messageBox entry still gets the text itself).
void showMessageBox(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                    LeftToRightRun path = {});
// The path run of the message box being shown, for the entry that lays the box out; no run
// outside showMessageBox.
LeftToRightRun shownMessagePathRun();
// Without a question service the question counts as dismissed (kAnswerCancel with a cancel
// button, else kAnswerNo), and without a menu service no command is chosen.
int askQuestion(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                bool withCancel, bool defaultNo = false);
// Without a service the question counts as cancelled.
int askOkCancel(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon);
// -1 when there is no choice service (the caller then asks in a plainer way).
int showChoiceDialog(const ChoiceRequest& request);
int showPopupMenu(void* owner, const std::vector<MenuItem>& items, int screenX, int screenY);
std::vector<std::filesystem::path> showOpenFileDialog(const FileDialogRequest& request);
// One existing file chosen in an open dialog owned by `owner`; empty when the user cancelled.
std::filesystem::path chooseExistingFile(void* owner, const std::u16string& title, std::vector<FileFilter> filters);
std::filesystem::path showSaveFileDialog(const FileDialogRequest& request);
// Without a folder service no folder is chosen (empty).
std::filesystem::path showFolderDialog(void* owner, const std::u16string& title, const std::filesystem::path& start);

// Without a colour service no colour is chosen (false).
bool showColourDialog(void* owner, std::uint32_t& colour, std::array<std::uint32_t, 16>& customColours);
// Without a web-page service nothing opens (false).
bool openWebPage(const std::string& url);

void noteTextDrawn(QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags);
void noteWindowText(void* window, const std::u16string& title);
bool programStartAllowed(const std::vector<std::string>& arguments);
bool networkRequestAllowed(const std::string& url);

// How many dialogs or menus of the table are open now (a hand-over or a drop that arrives while
// one is open is refused by the window).
int modalDepth();

// Fills the table with QMessageBox, QMenu and QFileDialog, the folder chooser included, opens web
// pages with the desktop's browser and lets texts, programs and requests pass (needs a QApplication).
void installQtDialogs();

}  // namespace platform
