/*
 * Carries out what the home page's cards, menus and buttons ask for: starting, opening, renaming,
 * duplicating and trashing projects, and restoring or purging trashed ones. Actions that replace
 * the open project try to save it first and stop when that fails. File operations run inside a
 * HomeJob, whose scope ends before the result is reported. Afterwards the affected lists are
 * marked stale through homeProjectsValid or trashValid, the window is repainted, and the batch
 * actions also clear the selection.
 */
#include "home/home_actions.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "home/home_lists.h"
#include "home/home_state.h"
#include "home/trash.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/pointer_log.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/projects_folder.h"
#include "state/autosave.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "state/project_load.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kProduct = u"Kordane Cut";

fs::path toPath(std::u16string_view path) { return fs::path(wideToUtf8(path)); }
std::u16string toWide(const fs::path& path) { return utf8ToWide(path.native()); }

// lstat does not follow links, so a link whose target is gone still counts as present and can be
// moved to the trash.
bool pathExists(std::u16string_view path) {
  struct stat st {};
  return ::lstat(wideToUtf8(path).c_str(), &st) == 0;
}

// Follows links, unlike pathExists: what counts is that there is something to read at the end, and
// that it is not a folder.
bool isExistingFile(std::u16string_view path) {
  struct stat st {};
  return ::stat(wideToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A path without a slash is taken whole as the file name.
std::u16string projectNameOfPath(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  return projectNameOf(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

void repaint(EditorState* s) {
  if (s && s->mainWindow) window::invalidate(s->mainWindow);
}

// Whatever is not Yes, such as a No, counts as refusal, so callers go on only after a clear
// consent.
bool askYes(WindowHandle w, const std::u16string& text, const char16_t* caption, std::uint32_t icon) {
  return askYesNoWithTestAnswer(w, text, caption, kMbYesNo | icon) == kIdYes;
}

void warn(WindowHandle w, const std::u16string& text, const char16_t* caption) {
  showMessage(w, text, caption, kMbIconWarning);
}

// The open project is saved first when it has unsaved edits and media; false when that failed.
bool savedWhenNeeded(EditorState& s) { return !(s.dirty && !s.media.empty()) || autosaveIfDirty(s); }

// Autosave and the size optimiser keep away from the projects folder while a file operation runs.
struct HomeJob {
  // A plain flag, not a counter: jobs must not be nested, or the end of the inner one would clear
  // the flag while the outer is still working. The destructor clears it on every way out of the
  // scope.
  EditorState& s;
  explicit HomeJob(EditorState& state) : s(state) { s.homeJobRunning = 1; }
  ~HomeJob() { s.homeJobRunning = 0; }
  HomeJob(const HomeJob&) = delete;
  HomeJob& operator=(const HomeJob&) = delete;
};

// Empty for a project that has no file yet; callers check for that before they compare it with a
// card's path.
std::u16string openProjectPath(const EditorState& s) {
  return s.projectPath.empty() ? std::u16string() : toWide(s.projectPath);
}

// Withdraws the offer to resume a project whose file has just left its place. Paths are compared
// as exact text.
void forgetResumeIf(EditorState& s, std::u16string_view path) {
  if (!s.resumePath.empty() && toWide(s.resumePath) == path) {
    s.resumeOffered = 0;
    s.resumePath.clear();
  }
}

// The open project went to the trash: the editor starts empty and the home page shows.
void emptyEditor(EditorState& s) {
  clearProject(&s);
  hookUpdateWindowTitle(s);
  s.page = 1;
  s.openProjectTrashed = 1;
}

// The position is converted and the focus logged before the window is raised. Without a state an
// empty window record is logged. The result is the chosen item's id.
int trackMenu(WindowHandle w, EditorState* s, const char* name, const std::vector<platform::MenuItem>& items, Point p) {
  const Point screen = window::clientToScreen(w, p);
  logFocusState(s ? PointerLogWindow{s->mainWindow, s->page} : PointerLogWindow{}, name);
  window::releaseCapture();
  window::bringToFront(w);
  return platform::showPopupMenu(w, items, screen.x, screen.y);
}

const platform::MenuItem kSeparator{};

// Does nothing when the shell has not installed the function. It reports nothing either, so a
// caller that needs the outcome compares the media count before and after.
void addMediaToNewProject(EditorState& s, const std::u16string& path) {
  if (const auto& add = shellSeams().addMediaFile) add(s, toPath(path), true);
}

// A new project holding one media file; the box texts differ between the menu and a click.
void newProjectWithMedia(WindowHandle w, EditorState& s, const std::u16string& path, const char16_t* saveFailure) {
  // Checked before anything is saved or cleared, so a card whose file has vanished leaves the open
  // project alone. The media list is marked stale.
  if (!isExistingFile(path)) {
    warn(w, trFormat(u"그 자리에 파일이 없습니다.\n\n%ls", path.c_str()), tr(u"가져온 미디어"));
    s.homeMediaValid = 0;
    repaint(&s);
    return;
  }
  // Must come before clearProject, which would throw away edits that could not be saved.
  if (!savedWhenNeeded(s)) {
    warn(w, saveFailure, tr(u"가져온 미디어"));
    return;
  }
  clearProject(&s);
  addMediaToNewProject(s, path);
  s.page = 2;
  repaint(&s);
}

// Unlike the single-file version, a missing file does not stop the action: it is counted as
// untouched and the others are still added. The open project is saved and cleared before the files
// are checked.
void newProjectFromSelection(WindowHandle w, EditorState& s, std::vector<std::u16string>&& paths) {
  if (!savedWhenNeeded(s)) {
    warn(w, tr(u"지금 것을 저장하지 못해 새 프로젝트로 가지 않았습니다."), tr(u"가져온 미디어"));
    return;
  }
  clearProject(&s);
  // Duplicates are removed first, so the number chosen counts distinct files and can match the sum
  // of the outcomes.
  const std::vector<std::u16string> list = uniqueStrings(std::move(paths));
  BatchCounts c;
  c.chosen = static_cast<int32_t>(list.size());
  for (const std::u16string& path : list) {
    if (!isExistingFile(path)) {
      ++c.untouched;
      continue;
    }
    const std::size_t before = s.media.size();
    addMediaToNewProject(s, path);
    // Growth of the media list is the only sign that the file was accepted.
    if (s.media.size() > before) ++c.done;
    else ++c.failed;
  }
  showBatchResult(w, &s, tr(u"가져온 미디어"), c, tr(u"그 자리에 파일이 없었습니다"));
  clearHomeSelection(&s);
  s.page = 2;
  repaint(&s);
}

// The inner scope ends the job before the warning opens, so the flag is not held for as long as
// the user leaves the box standing.
void duplicateFromCard(WindowHandle w, EditorState& s, const std::u16string& path) {
  uint32_t error = 0;
  fs::path copy;
  {
    const HomeJob job(s);
    copy = duplicateProject(toPath(path), trFormat(u"%ls 복사본", projectNameOfPath(path).c_str()), &error);
  }
  if (copy.empty())
    warn(w, trFormat(u"복제하지 못했습니다.\n(까닭 코드 %lu)", static_cast<unsigned long>(error)), tr(u"프로젝트 복제"));
  // Marked stale after a failure too, so the list is read again either way.
  s.homeProjectsValid = 0;
  repaint(&s);
}

// Turns the code of checkProjectName into a sentence. Callers ask only for codes other than 0;
// those above 4 share the text about reserved names.
const char16_t* nameRefusal(int check) {
  switch (check) {
    case 1: return tr(u"이름이 비어 있습니다.");
    case 2: return tr(u"이름이 너무 깁니다.");
    case 3: return tr(u"이름에 \\ / : * ? \" < > | 는 쓸 수 없습니다.");
    case 4: return tr(u"이름의 끝에 점이나 빈칸을 둘 수 없습니다.");
    default: return tr(u"윈도우가 쓰는 예약된 이름입니다(CON·PRN·NUL 등).");
  }
}

}  // namespace

void showBatchResult(WindowHandle w, EditorState* s, const char16_t* caption, const BatchCounts& c,
                     const char16_t* reason) {
  // Kept even when no box appears, so the outcome can still be read from the state.
  if (s) s->lastBatchResult = c;
  // Complete success is silent: a box appears only when something failed, was left untouched or
  // does not add up.
  if (c.failed == 0 && c.untouched == 0 && c.done == c.chosen) return;
  // With 5 chosen, 3 done, 1 failed and 1 untouched the sum matches; with 3, 1 and 0 it is 4, and
  // the text gains a line saying that the count is incomplete.
  const bool counted = c.done + c.failed + c.untouched == c.chosen;
  // The reason explains the untouched ones only, so it is left out when there are none.
  const bool why = c.untouched > 0 && reason && *reason;
  std::u16string text = trFormat(u"고른 %d개 중\n  · 됨 %d개\n  · 안 됨 %d개\n  · 손 못 댐 %d개%s%s\n\n%s", c.chosen, c.done,
                                 c.failed, c.untouched, why ? u" — " : u"", why ? reason : u"",
                                 counted ? u"" : tr(u"⛔합이 안 맞습니다 — 다 세지 못했습니다."));
  // The message is cut to 511 UTF-16 units.
  if (text.size() > 511) text.resize(511);
  warn(w, text, caption);
}

namespace {

// The two batch actions on trash ids: the question (with the number chosen), `act` on each id
// (true counts as done) while the page's job runs, the result box and the selection cleared.
// False when nothing was chosen or the answer was not Yes.
bool trashBatch(WindowHandle w, EditorState& s, std::vector<std::u16string>&& ids, const char16_t* question,
                const char16_t* caption, std::uint32_t icon, bool (*act)(const std::u16string&)) {
  const std::vector<std::u16string> list = uniqueStrings(std::move(ids));
  if (list.empty()) return false;
  const int n = static_cast<int>(list.size());
  // The question is passed as a pattern with one place for the number, while the caption arrives
  // already translated.
  if (!askYes(w, trFormat(question, n), caption, icon)) return false;
  BatchCounts c;
  c.chosen = n;
  {
    const HomeJob job(s);
    // The condition picks the counter itself, so exactly one of the two grows for each id.
    for (const std::u16string& id : list) (act(id) ? c.done : c.failed) += 1;
  }
  showBatchResult(w, &s, caption, c, nullptr);
  clearHomeSelection(&s);
  // Marked stale even when some ids failed, because others may already be gone from the trash.
  s.trashValid = 0;
  return true;
}

}  // namespace

void purgeFromTrash(WindowHandle w, EditorState* s, std::vector<std::u16string>&& ids) {
  if (!s) return;
  const char16_t* question = KD_I18N_KEY(u"고른 %d개를 **영구히** 지울까요?\n\n⛔되돌릴 수 없습니다.");
  // The second button, No, is the default here, so pressing Enter by habit does not delete for
  // good.
  if (trashBatch(w, *s, std::move(ids), question, tr(u"영구 삭제"), kMbIconWarning | kMbDefButton2,
                 [](const std::u16string& id) { return purgeTrashEntry(id); }))
    repaint(s);
}

void restoreFromTrash(WindowHandle w, EditorState* s, std::vector<std::u16string>&& ids) {
  if (!s) return;
  // An empty path from the restore means failure. Error codes are not collected in a batch; only
  // the counts are shown.
  if (trashBatch(w, *s, std::move(ids), KD_I18N_KEY(u"고른 %d개를 되살릴까요?"), tr(u"되살리기"), kMbIconQuestion,
                 [](const std::u16string& id) { return !restoreTrashedProject(id, nullptr).empty(); })) {
    // A restored project also returns to the projects list, so that list goes stale along with the
    // trash list marked by trashBatch.
    s->homeProjectsValid = 0;
    repaint(s);
  }
}

// Order matters: ask, save the open project if it is among the chosen, move the files, and only
// then empty the editor. Until the files are moved, a refusal at either question leaves everything
// in place.
void moveProjectsToTrash(WindowHandle w, EditorState* s, std::vector<std::u16string>&& paths) {
  if (!s) return;
  const std::vector<std::u16string> list = uniqueStrings(std::move(paths));
  if (list.empty()) return;
  const std::u16string open = openProjectPath(*s);
  // A project without a file has an empty path and can never be among the chosen.
  const bool openAmong = !open.empty() && std::find(list.begin(), list.end(), open) != list.end();
  const char16_t* addition = openAmong ? tr(u"\n\n⚠ 그중 하나는 **지금 편집 중**입니다 — 저장한 뒤 함께 보내고\n   편집 화면은 «새 프로젝트»로 비웁니다.")
                                       : u"";
  const char16_t* caption = tr(u"프로젝트 삭제");
  if (!askYes(w,
              trFormat(u"고른 %d개를 휴지통으로 보낼까요?\n\n홈 화면의 «🗑 휴지통»에서 되살릴 수 있습니다.%s",
                       static_cast<int>(list.size()), addition),
              caption, kMbIconQuestion | kMbDefButton2))
    return;
  // The second question appears only when the open project is chosen, has unsaved edits and could
  // not be saved. Answering Yes gives those edits up.
  if (openAmong && s->dirty && !autosaveIfDirty(*s) &&
      !askYes(w, tr(u"편집 중인 것을 저장하지 못했습니다.\n\n저장하지 않고 그대로 보낼까요?\n⛔저장 안 된 편집은 사라집니다."), caption,
              kMbIconWarning | kMbDefButton2))
    return;
  // Reset before the run; emptyEditor sets it again if the open project really goes.
  s->openProjectTrashed = 0;
  BatchCounts c;
  c.chosen = static_cast<int32_t>(list.size());
  bool openGone = false;
  {
    const HomeJob job(*s);
    for (const std::u16string& path : list) {
      if (!pathExists(path)) {
        // A file that is already gone is not a failure; it is counted apart and explained by the
        // reason given to showBatchResult.
        ++c.untouched;
        continue;
      }
      // 0 means success. One failure does not stop the rest.
      if (moveProjectToTrash(toPath(path), nullptr) != 0) {
        ++c.failed;
        continue;
      }
      ++c.done;
      // Only noted here: the editor is emptied after the loop, and only if this very file was
      // moved. If its move fails, the project stays open with its edits.
      if (path == open) openGone = true;
      forgetResumeIf(*s, path);
    }
  }
  if (openGone) emptyEditor(*s);
  showBatchResult(w, s, caption, c, tr(u"그 자리에 파일이 없었습니다"));
  clearHomeSelection(s);
  s->homeProjectsValid = 0;
  s->trashValid = 0;
  repaint(s);
}

void showMultiSelectMenu(WindowHandle w, EditorState* s, Point p) {
  if (!s || !isSelectionValid(*s)) return;
  // A copy, since the list is moved into an action which later clears homeSelection itself.
  std::vector<std::u16string> selection = s->homeSelection;
  const int n = static_cast<int>(selection.size());
  std::vector<platform::MenuItem> items;
  // View 2 offers the trash actions, view 1 the media action, and other views the project action.
  // The ids differ across the three menus, so one switch serves them all.
  if (s->homeView == 2)
    items = {{1, trFormat(u"고른 %d개 되살리기", n)}, kSeparator, {2, trFormat(u"고른 %d개 영구 삭제", n)}};
  else if (s->homeView == 1)
    items = {{3, trFormat(u"고른 %d개로 새 프로젝트 시작", n)}};
  else
    items = {{4, trFormat(u"고른 %d개 삭제(휴지통으로)", n)}};
  // A dismissed menu gives 0 and ends in the default branch, with the selection kept.
  switch (trackMenu(w, s, "menu-multi", items, p)) {
    case 1: restoreFromTrash(w, s, std::move(selection)); break;
    case 2: purgeFromTrash(w, s, std::move(selection)); break;
    case 3: newProjectFromSelection(w, *s, std::move(selection)); break;
    case 4: moveProjectsToTrash(w, s, std::move(selection)); break;
    default: break;
  }
}

// The path is taken by value, so it does not depend on the card list while the menu is open.
void mediaChoiceMenu(WindowHandle w, EditorState* s, std::u16string path, Point p) {
  if (!s || path.empty()) return;
  if (trackMenu(w, s, "menu-media", {{1, tr(u"이 미디어로 새 프로젝트 시작")}}, p) != 1) return;
  newProjectWithMedia(w, *s, path, tr(u"지금 것을 저장하지 못해 새 프로젝트로 가지 않았습니다."));
}

void showProjectCardMenu(WindowHandle w, EditorState* s, std::u16string path, Point p) {
  if (!s || path.empty()) return;
  const std::vector<platform::MenuItem> items = {{4, tr(u"열기")},     kSeparator, {1, tr(u"이름 바꾸기")},
                                                 {2, tr(u"복제")},     kSeparator, {3, tr(u"삭제(휴지통으로)")}};
  switch (trackMenu(w, s, "menu-proj", items, p)) {
    case 4: openProjectFromCard(w, s, std::move(path)); break;
    case 1:
      // This only starts the rename: the current name is put up for editing and the target
      // remembered. The file changes in commitRename, which treats an empty renameTargetPath as no
      // rename in progress.
      s->renameText = projectNameOfPath(path);
      s->renameTargetPath = std::move(path);
      s->homeSearchFocused = 0;
      repaint(s);
      break;
    case 2: duplicateFromCard(w, *s, path); break;
    case 3: trashProject(w, s, std::move(path)); break;
    default: break;
  }
}

// Purges a single entry after asking. The title shown comes from the listed cards; when the id is
// not among them, the id itself is shown.
void confirmPurge(WindowHandle w, EditorState* s, const std::u16string& id) {
  if (!s || id.empty()) return;
  const std::vector<TrashCard>& cards = s->homeLists.trashCards;
  const auto card = std::find_if(cards.begin(), cards.end(), [&](const TrashCard& c) { return c.id == id; });
  const std::u16string& shown = card != cards.end() ? card->title : id;
  const char16_t* caption = tr(u"영구 삭제");
  if (!askYes(w, trFormat(u"«%s» 을(를) **영구히** 지울까요?\n\n⛔되돌릴 수 없습니다.", shown.c_str()), caption,
              kMbIconWarning | kMbDefButton2))
    return;
  bool purged = false;
  {
    const HomeJob job(*s);
    purged = purgeTrashEntry(id);
  }
  // The trash list is read again even after a failure, since the files may have changed partway.
  if (!purged)
    warn(w, tr(u"지우지 못했습니다.\n파일이 쓰이는 중이거나 읽기 전용일 수 있습니다 — 되살릴 정보는 남겨 두었습니다."), caption);
  s->trashValid = 0;
  repaint(s);
}

// Restoring asks nothing, as it can be undone by trashing the project again; purging goes through
// confirmPurge.
void showTrashCardMenu(WindowHandle w, EditorState* s, const std::u16string& id, Point p) {
  if (!s || id.empty()) return;
  switch (trackMenu(w, s, "menu-trash", {{1, tr(u"되살리기")}, kSeparator, {2, tr(u"영구 삭제")}}, p)) {
    case 1: {
      uint32_t error = 0;
      fs::path restored;
      {
        const HomeJob job(*s);
        restored = restoreTrashedProject(id, &error);
      }
      if (restored.empty())
        warn(w, trFormat(u"되살리지 못했습니다.\n(까닭 코드 %lu)", static_cast<unsigned long>(error)), tr(u"되살리기"));
      s->trashValid = 0;
      // The project moves from one list to the other, so both are stale.
      s->homeProjectsValid = 0;
      repaint(s);
      break;
    }
    case 2: confirmPurge(w, s, id); break;
    default: break;
  }
}

// Two separate courses: the open project is saved, moved and then cleared from the editor, while
// another project is simply moved after one question.
void trashProject(WindowHandle w, EditorState* s, std::u16string path) {
  if (!s || path.empty()) return;
  const char16_t* caption = tr(u"프로젝트 삭제");
  uint32_t error = 0;
  const std::u16string open = openProjectPath(*s);
  if (!open.empty() && open == path) {
    if (!askYes(w,
                tr(u"지금 편집 중인 프로젝트입니다.\n\n지금까지의 편집을 저장한 뒤 휴지통으로 보냅니다.\n보낸 뒤 편집 화면은 «새 프로젝트»로 "
                   u"비워집니다.\n\n계속할까요?"),
                caption, kMbIconQuestion | kMbDefButton2))
      return;
    // Reached only after the first Yes. With nothing unsaved, or after a successful save, the
    // second question is skipped.
    if (s->dirty && !autosaveIfDirty(*s) &&
        !askYes(w, tr(u"저장하지 못했습니다.\n\n저장하지 않고 그대로 휴지통으로 보낼까요?\n⛔저장 안 된 편집은 사라집니다."), caption,
                kMbIconWarning | kMbDefButton2))
      return;
    int result = 0;
    {
      const HomeJob job(*s);
      result = moveProjectToTrash(toPath(path), &error);
    }
    // Leaves before emptyEditor, so a failed move keeps the project open and its edits in memory.
    if (result != 0) {
      warn(w,
           trFormat(u"휴지통으로 보내지 못했습니다.\n(까닭 코드 %lu)\n\n⛔편집은 그대로 두었습니다 — 아무것도 잃지 않았습니다.",
                    static_cast<unsigned long>(error)),
           caption);
      return;
    }
    emptyEditor(*s);
    // Recorded as a batch of one that succeeded, without a box, just as showBatchResult stays
    // silent on full success.
    s->lastBatchResult = BatchCounts{1, 1, 0, 0};
    forgetResumeIf(*s, path);
    s->homeProjectsValid = 0;
    s->trashValid = 0;
    clearHomeSelection(s);
    repaint(s);
    return;
  }
  // When the file has already disappeared there is nothing to ask or move; the list is only
  // refreshed so that its card can go.
  if (pathExists(path)) {
    const std::u16string name = projectNameOfPath(path);
    if (askYes(w,
               trFormat(u"«%s» 을(를) 휴지통으로 보낼까요?\n\n홈 화면의 «🗑 휴지통»에서 되살릴 수 있습니다.", name.c_str()),
               caption, kMbIconQuestion | kMbDefButton2)) {
      int result = 0;
      {
        const HomeJob job(*s);
        result = moveProjectToTrash(toPath(path), &error);
      }
      if (result != 0)
        warn(w,
             trFormat(u"휴지통으로 보내지 못했습니다.\n(까닭 코드 %lu)\n\n⛔되돌릴 수 없는 «영구 삭제»로는 지우지 않았습니다 — 파일은 그대로 "
                      u"있습니다.",
                      static_cast<unsigned long>(error)),
             caption);
    }
    s->trashValid = 0;
  }
  s->homeProjectsValid = 0;
  repaint(s);
}

void openProjectFromCard(WindowHandle w, EditorState* s, std::u16string path) {
  if (!s || path.empty()) return;
  // The load replaces the open project, so a failed save stops here with that project still in the
  // editor.
  if (!savedWhenNeeded(*s)) {
    warn(w, tr(u"지금 것을 저장하지 못해 다른 프로젝트를 열지 않았습니다."), tr(u"프로젝트 열기"));
    return;
  }
  // The load runs on this thread: the note is painted before it starts, and the editor page as soon
  // as it ends, not at whatever later pass of the event loop.
  s->projectOpening = 1;
  window::invalidate(w);
  window::updateWindow(w);
  ProjectFormat format = ProjectFormat::Known;
  bool cancelled = false;
  const bool loaded = loadProjectIntoEditor(*s, toPath(path), &format, &cancelled);
  // Reset before a message box can open and whatever the outcome, so the opening note does not
  // stay on the page.
  s->projectOpening = 0;
  // A cancelled load is no error and brings no message. A project from a newer version gets its
  // own text, which also says that its file was left alone.
  if (!loaded && !cancelled) {
    const char16_t* text = format == ProjectFormat::NewerVersion
                               ? tr(u"이 프로젝트는 더 새로운 버전의 Kordane Cut 에서 만들어져 열 수 없습니다.\n"
                                    u"파일은 그대로 두었습니다.")
                               : tr(u"프로젝트를 열 수 없습니다.");
    showMessage(w, text, kProduct, kMbIconError);
  }
  repaint(s);
  window::updateWindow(w);
}

// Runs only while the offer stands and has a path. A cancelled load stays silent here as well.
void resumeLastProject(EditorState* s) {
  if (!s || !s->resumeOffered || s->resumePath.empty()) return;
  bool cancelled = false;
  if (!loadProjectIntoEditor(*s, s->resumePath, nullptr, &cancelled) && !cancelled)
    showMessage(s->mainWindow, tr(u"이어서 편집할 프로젝트를 열 수 없습니다."), kProduct, kMbIconError);
}

// The editor is cleared and shown only when nothing unsaved would be lost; otherwise the page
// stays and just repaints.
void newProjectAction(EditorState* s) {
  if (!s) return;
  if (!savedWhenNeeded(*s)) {
    warn(s->mainWindow, tr(u"지금 것을 저장하지 못해 새 프로젝트로 가지 않았습니다.\n저장할 자리를 확인해 주세요."), tr(u"새 프로젝트"));
  } else {
    clearProject(s);
    hookUpdateWindowTitle(*s);
    s->page = 2;
  }
  repaint(s);
}

// The same course as in mediaChoiceMenu, but without a menu and with a failure text that also asks
// the user to check where the project is saved.
void openMediaAction(EditorState* s, const std::u16string& path) {
  if (!s || path.empty()) return;
  newProjectWithMedia(s->mainWindow, *s, path,
                      tr(u"지금 것을 저장하지 못해 새 프로젝트로 가지 않았습니다.\n저장할 자리를 확인해 주세요."));
}

void emptyTrashAction(EditorState* s) {
  // An empty list returns before the question. The number asked about comes from the cards as last
  // listed.
  if (!s || s->homeLists.trashCards.empty()) return;
  const char16_t* caption = tr(u"휴지통 비우기");
  if (!askYes(s->mainWindow,
              trFormat(u"휴지통의 %d개를 **영구히** 지울까요?\n\n⛔되돌릴 수 없습니다.",
                       static_cast<int>(s->homeLists.trashCards.size())),
              caption, kMbIconWarning | kMbDefButton2))
    return;
  // -1 stands for "not counted" until emptyTrash writes the real number.
  int purged = 0, remaining = -1;
  bool listed = false;
  {
    const HomeJob job(*s);
    listed = emptyTrash(&purged, &remaining);
  }
  // Silent only when the trash was listed and nothing remains. With 7 purged and 2 remaining the
  // box names both numbers; a negative remainder is shown as words instead.
  if (!listed || remaining != 0) {
    const std::u16string left =
        remaining < 0 ? std::u16string(tr(u"다 세지 못했습니다")) : utf8ToWide(std::to_string(remaining));
    warn(s->mainWindow,
         trFormat(u"%d개를 지웠습니다.\n남은 것: %s\n\n남은 것이 있으면 한 번 더 눌러 주세요.", purged, left.c_str()), caption);
  }
  s->trashValid = 0;
  // The page goes back to its top, as the list it was scrolled through has shrunk or gone.
  s->homeScroll = 0;
  repaint(s);
}

// Finishes the rename begun from the card menu. A refused name or a failed rename returns with
// target and text kept, so the user can correct the name and try again.
void commitRename(EditorState* s) {
  if (!s || s->renameTargetPath.empty()) return;
  std::u16string name = s->renameText;
  while (!name.empty() && name.back() == u' ') name.pop_back();
  const char16_t* caption = tr(u"이름 바꾸기");
  // Checked after the trailing spaces are cut: "Film  " is tested as "Film", and a name of spaces
  // alone as an empty one.
  if (const int check = checkProjectName(name); check != 0) {
    warn(s->mainWindow, nameRefusal(check), caption);
    repaint(s);
    return;
  }
  uint32_t error = 0;
  fs::path renamed;
  {
    const HomeJob job(*s);
    renamed = renameProjectFile(toPath(s->renameTargetPath), name, &error);
  }
  if (renamed.empty()) {
    warn(s->mainWindow, trFormat(u"이름을 바꾸지 못했습니다.\n(까닭 코드 %lu)", static_cast<unsigned long>(error)), caption);
    repaint(s);
    return;
  }
  // The open project must follow its file, or projectPath would go on naming a file that no longer
  // exists. The comparison needs the old path, so it comes before renameTargetPath is cleared.
  if (openProjectPath(*s) == s->renameTargetPath) {
    s->projectPath = renamed;
    hookUpdateWindowTitle(*s);
  }
  // Clearing the target ends the rename; a second call then returns at once.
  s->renameTargetPath.clear();
  s->renameText.clear();
  s->homeProjectsValid = 0;
  repaint(s);
}
