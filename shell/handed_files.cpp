#include "shell/handed_files.h"

#include <algorithm>
#include <cstddef>

#include "editor/media_import.h"
#include "i18n/i18n.h"
#include "media/media_libraries.h"
#include "platform/message_boxes.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/utilities.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/page_seams.h"

namespace fs = std::filesystem;

namespace {

// A name that is not UTF-8, or that holds control characters, could never be written into a
// project file: such a file is refused with a message instead of failing silently later.
bool wideNameImportable(std::u16string_view text) { return isValidUtf16(text) && nameImportable(wideToUtf8(text)); }

// The project files left out of a hand-over, one to a line; a long list is cut after ten.
void nameProjectsLeft(EditorState& s, const std::vector<fs::path>& left) {
  constexpr std::size_t kShown = 10;
  std::u16string names;
  for (std::size_t i = 0; i < left.size() && i < kShown; ++i) names += u"\n" + utf8ToWide(left[i].string());
  if (left.size() > kShown) names += u"\n…";
  showMessage(s.mainWindow, trFormat(u"프로젝트는 한 번에 하나만 열 수 있어 다음 파일은 열지 않았습니다:%ls", names.c_str()),
              kProductName, kMbIconInformation);
}

}  // namespace

bool isProjectFileName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".kdcut";
}

bool mediaLibrariesPresent() { return missingMediaLibrary().empty(); }

void openHandedFiles(EditorState& s, const std::vector<fs::path>& files, bool placeMedia) {
  if (files.empty() || !mediaLibrariesPresent()) return;
  std::vector<fs::path> projects, media;
  for (const fs::path& f : files) (isProjectFileName(f) ? projects : media).push_back(f);
  const ShellSeams& seams = shellSeams();
  if (!projects.empty() && !(seams.openProjectFile && seams.openProjectFile(s, projects.front()))) return;
  if (!media.empty()) s.page = 2;
  if (!media.empty() && seams.addMediaFiles) seams.addMediaFiles(s, media, placeMedia);
  if (s.mainWindow) window::invalidate(s.mainWindow);
  if (projects.size() > 1) nameProjectsLeft(s, {projects.begin() + 1, projects.end()});
}

void openHandedFiles(EditorState& s, const std::vector<std::u16string>& files) {
  if (!mediaLibrariesPresent()) return;
  std::vector<fs::path> accepted;
  bool refused = false;
  for (const std::u16string& f : files) {
    if (wideNameImportable(f)) accepted.emplace_back(wideToUtf8(f));
    else refused = true;
  }
  if (refused) refuseUnimportableName(s.mainWindow);
  openHandedFiles(s, accepted, true);
}
