#include "state/project_save.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_boxes.h"
#include "platform/switches.h"
#include "project/path_identity.h"
#include "project/project_file.h"
#include "project/project_paths.h"
#include "state/autosave.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"

namespace fs = std::filesystem;

namespace {

// Automation runs log every save target, one line per save.
void appendSaveLog(const fs::path& target) {
  const fs::path folder = privateTempFolder();
  if (folder.empty()) return;
  const fs::path log = folder / "kdcut-savelog.txt";
  platform::UniqueFd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  const std::string line = "pid=" + std::to_string(::getpid()) + " -> " + target.native() + "\r\n";
  platform::writeAll(fd.fd, line.data(), line.size());
}

bool refusedInAutomation(const fs::path& target) {
  if (!translationRun.load()) appendSaveLog(target);
  if (oldAutosavePath(target)) return true;
  if (isUnderProjectDirOverride(utf8ToWide(target.native()))) return false;
  const fs::path real = realDataFolder();
  return !real.empty() && pathIsInside(target, real);
}

}  // namespace

std::string projectFileBytes(const EditorState& st) {
  std::vector<std::u16string> paths;
  paths.reserve(st.media.size());
  for (const MediaRecord& m : st.media) paths.push_back(utf8ToWide(m.path.native()));
  return wideToUtf8(writeProjectText(paths, st.clips, st.tracks, st.texts));
}

bool saveProjectFile(const EditorState& st, const fs::path& target) {
  if (isTestMode() && refusedInAutomation(target)) return false;
  if (st.media.empty()) return false;
  const std::string bytes = projectFileBytes(st);
  if (bytes.empty()) return false;  // a path or name the file cannot hold
  // A short temporary name beside the target, fsynced, renamed over it and the folder fsynced: the
  // file on disk is always the old whole file or the new whole file, and keeps its mode.
  return platform::replaceFileContents(target, bytes);
}

void saveProjectAs(EditorState& st) {
  if (st.media.empty()) return;
  platform::FileDialogRequest request;
  request.owner = st.mainWindow;
  request.title = tr(u"프로젝트 저장");
  request.filters = {{tr(u"Kordane Cut 프로젝트"), u"*.kdcut"}};
  request.initialName = tr(u"프로젝트.kdcut");
  request.defaultExtension = u"kdcut";
  request.overwritePrompt = true;
  const fs::path chosen = platform::showSaveFileDialog(request);
  if (chosen.empty()) return;
  const bool ok = saveProjectFile(st, chosen);
  if (ok) {
    st.projectPath = chosen;
    st.dirty = 0;
    st.lastSaveTick = tickCount();
    hookUpdateWindowTitle(st);
  }
  showMessage(st.mainWindow, ok ? tr(u"프로젝트를 저장했습니다.") : tr(u"저장에 실패했습니다."), u"Kordane Cut",
              ok ? kMbIconInformation : kMbIconError);
}
