/*
 * Routes each dialog, notice and permission question to the matching entry of one process-wide
 * table, and supplies a fixed outcome when that entry is empty. Calls that show something modal
 * hold a ModalScope while the entry runs, so modalDepth counts nested ones too; web pages, notices
 * and permission questions are not counted. The counter and the path run are plain globals without
 * locking, so these functions belong on one thread.
 */
#include "platform/dialogs.h"

namespace platform {

namespace {
int openDialogs = 0;
LeftToRightRun messagePathRun;
// The destructor does the decrement so that early returns and exceptions from an entry keep the
// count balanced.
struct ModalScope {
  ModalScope() { ++openDialogs; }
  ~ModalScope() { --openDialogs; }
};
}  // namespace

int modalDepth() { return openDialogs; }

// Built at the first call and handed out by reference: a changed entry takes effect at the next
// call that looks it up.
DialogServices& dialogServices() {
  static DialogServices services;
  return services;
}

void showMessageBox(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                    LeftToRightRun path) {
  ModalScope scope;
  // Put back when the box closes: a box that opened this one from its event loop has its own.
  struct RunScope {
    // Saved before the constructor body overwrites it. If box A with a path opens box B without
    // one, B sees the default run and A's returns once B closes.
    LeftToRightRun saved = messagePathRun;
    explicit RunScope(LeftToRightRun run) { messagePathRun = run; }
    ~RunScope() { messagePathRun = saved; }
  } runScope(path);
  if (const auto& box = dialogServices().messageBox) box(owner, text, caption, icon);
}

LeftToRightRun shownMessagePathRun() { return messagePathRun; }

int askQuestion(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                bool withCancel, bool defaultNo) {
  ModalScope scope;
  if (const auto& ask = dialogServices().question) return ask(owner, text, caption, icon, withCancel, defaultNo);
  // Never Yes, so an action awaiting consent does not get it by default.
  return withCancel ? kAnswerCancel : kAnswerNo;
}

int askOkCancel(void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon) {
  ModalScope scope;
  if (const auto& ask = dialogServices().okCancel) return ask(owner, text, caption, icon);
  return kAnswerCancel;
}

int showChoiceDialog(const ChoiceRequest& request) {
  ModalScope scope;
  if (const auto& choose = dialogServices().choice) return choose(request);
  return -1;
}

int showPopupMenu(void* owner, const std::vector<MenuItem>& items, int screenX, int screenY) {
  ModalScope scope;
  if (const auto& menu = dialogServices().popupMenu) return menu(owner, items, screenX, screenY);
  return 0;
}

std::vector<std::filesystem::path> showOpenFileDialog(const FileDialogRequest& request) {
  ModalScope scope;
  if (const auto& open = dialogServices().openFiles) return open(request);
  return {};
}

std::filesystem::path chooseExistingFile(void* owner, const std::u16string& title, std::vector<FileFilter> filters) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.filters = std::move(filters);
  request.mustExist = true;
  // showOpenFileDialog does the modal counting; a scope here as well would count the one dialog
  // twice.
  const std::vector<std::filesystem::path> chosen = showOpenFileDialog(request);
  return chosen.empty() ? std::filesystem::path() : chosen.front();
}

std::filesystem::path showSaveFileDialog(const FileDialogRequest& request) {
  ModalScope scope;
  if (const auto& save = dialogServices().saveFile) return save(request);
  return {};
}

std::filesystem::path showFolderDialog(void* owner, const std::u16string& title, const std::filesystem::path& start) {
  ModalScope scope;
  if (const auto& pick = dialogServices().pickFolder) return pick(owner, title, start);
  return {};
}

bool showColourDialog(void* owner, std::uint32_t& colour, std::array<std::uint32_t, 16>& customColours) {
  ModalScope scope;
  if (const auto& choose = dialogServices().chooseColour) return choose(owner, colour, customColours);
  return false;
}

bool openWebPage(const std::string& url) {
  const auto& open = dialogServices().openWebPage;
  // An empty entry means failure here, while the two permission questions below let everything
  // through.
  return open && open(url);
}

void noteTextDrawn(QPainter& painter, const Rect& rect, std::u16string_view text, std::uint32_t flags) {
  if (const auto& seen = dialogServices().textDrawn) seen(painter, rect, text, flags);
}

void noteWindowText(void* window, const std::u16string& title) {
  if (const auto& seen = dialogServices().windowTextSet) seen(window, title);
}

bool programStartAllowed(const std::vector<std::string>& arguments) {
  const auto& ask = dialogServices().mayStartProgram;
  // startChild asks this before each start and reports a refusal as EACCES.
  return !ask || ask(arguments);
}

bool networkRequestAllowed(const std::string& url) {
  const auto& ask = dialogServices().mayRequestUrl;
  return !ask || ask(url);
}

}  // namespace platform
