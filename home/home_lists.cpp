/*
 * Fills the home page's project and media lists by walking the .kdcut files in the projects
 * folder. Both builders clear their list, set its valid flag and then add entries up to a fixed
 * limit. Projects come from the folder entries alone, while media paths are read from the start of
 * each project file and merged, so one asset used by several projects appears once with their
 * names joined. Small helpers for names, searching and removing duplicates are shared with the
 * rest of the page.
 */
#include "home/home_lists.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "home/folder_listing.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "project/projects_folder.h"
#include "state/editor_state.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProjectLimit = 4000;
constexpr std::size_t kMediaLimit = 400;
constexpr std::size_t kHeadBytes = 65536;

std::u16string afterLastSeparator(std::u16string_view path) {
  const std::size_t cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// Anything that is not a directory counts; a failed lookup for whatever reason counts as missing.
bool existsAsFile(std::u16string_view path) {
  struct stat st {};
  return ::stat(wideToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The first 64 KiB of the file in one read, cut after its last line feed when the read filled the
// buffer (the partial last line goes); empty when nothing usable was read.
std::string_view projectHead(const fs::path& file, std::string& buffer) {
  // The returned view points into `buffer`, so it must be used before the next call overwrites it.
  const platform::UniqueFd fd = platform::openRegularForReading(file);
  if (!fd.valid()) return {};
  buffer.resize(kHeadBytes);
  const ssize_t got = ::read(fd.fd, buffer.data(), kHeadBytes);
  if (got <= 0) return {};
  std::string_view head(buffer.data(), static_cast<std::size_t>(got));
  // A full buffer may end in the middle of a path, and a shortened path would be listed as a
  // different file. Without a single line feed there is no whole line to keep.
  if (head.size() == kHeadBytes) {
    const std::size_t lastFeed = head.rfind('\n');
    if (lastFeed == std::string_view::npos) return {};
    head = head.substr(0, lastFeed + 1);
  }
  return head;
}

// Adds the asset paths of one project's head; false once the list is full.
bool collectAssets(std::vector<HomeMediaEntry>& media, std::string_view head, const std::u16string& projectName) {
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    start = end + 1;
    // The prefix is 6 characters, so the search for the next tab starts there. In "asset", tab,
    // "7", tab, "a.mp4" that tab is at 7 and the path runs from 8 to the line's end.
    if (line.size() <= 6 || !line.starts_with("asset\t")) continue;
    const std::size_t tab = line.find('\t', 6);
    if (tab == std::string_view::npos) continue;
    std::string_view raw = line.substr(tab + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    if (raw.empty()) continue;
    std::u16string path = utf8ToWide(raw);
    // Paths must match exactly, including case. The linear search stays affordable because the
    // list is capped at kMediaLimit.
    auto found = std::find_if(media.begin(), media.end(), [&](const HomeMediaEntry& m) { return m.assetPath == path; });
    if (found != media.end()) {
      // A substring test, so a name inside an earlier project's name is not repeated.
      if (!projectName.empty() && found->projectNames.find(projectName) == std::u16string::npos)
        found->projectNames += u", " + projectName;
      continue;
    }
    HomeMediaEntry entry;
    entry.fileName = afterLastSeparator(path);
    entry.exists = existsAsFile(path);
    // Moved only now, since the name and the existence check above still read the path.
    entry.assetPath = std::move(path);
    entry.projectNames = projectName;
    media.push_back(std::move(entry));
    if (media.size() >= kMediaLimit) return false;
  }
  return true;
}

}  // namespace

// Cuts at the last dot: "a.b.kdcut" gives "a.b". A name without a dot, or whose only dot comes
// first, stays whole.
std::u16string projectNameOf(std::u16string_view fileName) {
  const std::size_t dot = fileName.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

bool matchesSearch(const EditorState& state, const HomeProjectEntry& entry) {
  return containsNoCase(entry.name, state.homeSearchText);
}

void buildHomeProjectList(EditorState* state) {
  if (!state) return;
  std::vector<HomeProjectEntry>& list = state->homeLists.homeProjects;
  list.clear();
  // Set before the folder is checked, so a missing folder counts as a finished, empty list.
  state->homeProjectsValid = 1;
  state->projectListTooMany = 0;
  const fs::path folder = projectsFolder();
  if (folder.empty()) return;
  const std::u16string prefix = utf8ToWide(folder.native()) + u"/";
  forEachFolderEntry(folder, ".kdcut", [&](const FolderEntry& e) {
    // Tested before adding, so exactly 4000 projects do not raise the flag; it takes a further
    // entry.
    if (list.size() >= kProjectLimit) {
      state->projectListTooMany = 1;
      return false;
    }
    if (!e.isRegular || e.size == 0) return true;
    const std::u16string fileName = utf8ToWide(e.name);
    list.push_back(HomeProjectEntry{prefix + fileName, projectNameOf(fileName), e.lastWrite, e.size});
    return true;
  });
  // Newest first; equal times keep the order of the folder walk.
  std::stable_sort(list.begin(), list.end(),
                   [](const HomeProjectEntry& a, const HomeProjectEntry& b) { return a.lastWrite > b.lastWrite; });
}

void buildHomeMediaList(EditorState* state) {
  if (!state) return;
  std::vector<HomeMediaEntry>& media = state->homeLists.homeMedia;
  media.clear();
  state->homeMediaValid = 1;
  const fs::path folder = projectsFolder();
  if (folder.empty()) return;
  std::string buffer;
  forEachFolderEntry(folder, ".kdcut", [&](const FolderEntry& e) {
    if (media.size() >= kMediaLimit) return false;
    if (!e.isRegular || e.size == 0) return true;
    const std::string_view head = projectHead(folder / e.name, buffer);
    // A project that cannot be read is passed over and the walk goes on.
    if (head.empty()) return true;
    return collectAssets(media, head, projectNameOf(utf8ToWide(e.name)));
  });
}

// Drops empty strings and repeats, keeping first appearances in order: b, empty, a, b becomes b,
// a. The caller's vector gives up its contents.
std::vector<std::u16string> uniqueStrings(std::vector<std::u16string>&& list) {
  std::vector<std::u16string> input = std::move(list);
  std::vector<std::u16string> out;
  for (std::u16string& s : input)
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  return out;
}
