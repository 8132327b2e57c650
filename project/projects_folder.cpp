/*
 * Turns project names into paths inside one folder and claims those paths without replacing a file
 * already there. Creating, duplicating and renaming each get the folder from projectsFolder(),
 * then try numbers 1 to 200 until an exclusive create or a no-replace rename succeeds, so the disk
 * itself decides whether a name is free. The name check and the search test work on text alone.
 */
#include "project/projects_folder.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/switches.h"
#include "platform/text_case.h"
#include "platform/ticks.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

fs::path fromWide(std::u16string_view s) { return fs::path(wideToUtf8(s)); }

std::u16string toWide(const fs::path& p) { return utf8ToWide(p.native()); }

fs::path localDataFolder() {
  // A variable set to empty text counts as unset, so the next choice is tried.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share";
  return {};
}

void setError(uint32_t* error, uint32_t value) {
  if (error) *error = value;
}

}  // namespace

fs::path projectsFolder() {
  const std::u16string overrideDir = envString("KD_CUT_PROJDIR");
  if (!overrideDir.empty()) {
    const fs::path dir = fromWide(overrideDir);
    ::mkdir(dir.c_str(), 0755);  // only the last level; failure is fine when it exists
    return dir;
  }
  const fs::path data = localDataFolder();
  if (data.empty()) return {};
  const fs::path app = data / "Kordane Cut";
  std::error_code ec;
  // The error code form keeps a failure from throwing. The path is returned either way, and a
  // folder that could not be made shows up when a file is created or moved there.
  fs::create_directories(app, ec);
  const fs::path projects = app / "projects";
  ::mkdir(projects.c_str(), 0755);
  return projects;
}

fs::path projectFilePath(const fs::path& folder, std::u16string_view name, int n) {
  std::u16string file(name);
  if (n >= 2) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " (%d)", n);
    file += utf8ToWide(buf);
  }
  file += u".kdcut";
  const std::u16string full = toWide(folder) + u"/" + file;
  // The limit covers the whole path: a folder of 200 units and the slash leave 30 for the file
  // name, number and extension included, which makes 231.
  if (full.size() >= 232) return {};
  // Names on disk are limited in bytes: a long Korean name can fit the length above and not the disk.
  const fs::path path = folder / fromWide(file);
  return platform::nameFitsOnDisk(path) ? path : fs::path();
}

fs::path reserveNewProjectFile(std::u16string_view name) {
  const fs::path folder = projectsFolder();
  if (folder.empty()) return {};
  for (int n = 1; n <= 200; ++n) {
    // The length limit belongs to the copy and rename paths; a reservation builds the name itself.
    std::u16string file(name);
    if (n >= 2) file += u" (" + utf8ToWide(std::to_string(n)) + u")";
    const fs::path candidate = folder / fromWide(file + u".kdcut");
    // An exclusive create tests and claims the name in one step, so two running programs cannot
    // both get it. The empty file stays behind as the claim.
    platform::UniqueFd fd = platform::createExclusive(candidate, 0644);
    if (fd.valid()) return candidate;
  }
  return {};
}

fs::path duplicateProject(const fs::path& source, std::u16string_view baseName, uint32_t* error) {
  // Cleared first, so a return for want of a folder leaves 0.
  setError(error, 0);
  const fs::path folder = projectsFolder();
  if (folder.empty()) return {};
  char tmpName[64];
  std::snprintf(tmpName, sizeof tmpName, "~dup.%lu-%lu.tmp", static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long>(tickCount()));
  // The temporary file sits in the destination folder because a rename cannot cross file systems.
  // Process id and tick count keep the names of parallel copies apart.
  const fs::path temp = folder / tmpName;
  int err = 0;
  if (!platform::copyToNewFile(source, temp, &err)) {
    setError(error, platform::windowsErrorCode(err));
    return {};
  }
  for (int n = 1; n <= 200; ++n) {
    const fs::path candidate = projectFilePath(folder, baseName, n);
    // A higher number never shortens the name, so the search ends here instead of trying the rest.
    if (candidate.empty()) {
      ::unlink(temp.c_str());
      setError(error, kErrNameTooLong);
      return {};
    }
    if (platform::renameNoReplace(temp, candidate, &err)) return candidate;
    // Only a taken name is worth another number; any other error ends the attempt and removes the
    // temporary copy.
    if (err == EEXIST) continue;
    ::unlink(temp.c_str());
    setError(error, platform::windowsErrorCode(err));
    return {};
  }
  ::unlink(temp.c_str());
  setError(error, kErrAllNamesTaken);
  return {};
}

fs::path renameProjectFile(const fs::path& current, std::u16string_view newName, uint32_t* error) {
  setError(error, 0);
  const fs::path folder = projectsFolder();
  if (folder.empty()) return {};
  for (int n = 1; n <= 200; ++n) {
    // Renaming "A (2)" to "A" while "A" exists fails at n = 1, then meets its own name at n = 2
    // and stays as it is.
    const fs::path candidate = projectFilePath(folder, newName, n);
    if (candidate.empty()) {
      setError(error, kErrNameTooLong);
      return {};
    }
    // File names are case-sensitive here: only the very same name is "already renamed".
    if (candidate == current) return current;
    int err = 0;
    if (platform::renameNoReplace(current, candidate, &err)) return candidate;
    if (err == EEXIST) continue;
    setError(error, platform::windowsErrorCode(err));
    return {};
  }
  setError(error, kErrAllNamesTaken);
  return {};
}

int checkProjectName(std::u16string_view name) {
  if (name.empty()) return 1;
  // The file system counts a name in bytes: 100 Korean syllables are 300. The name must fit with
  // the longest numbered form a rename or copy may give it, "NAME (200).kdcut".
  constexpr std::size_t kNumberedSuffixBytes = sizeof(" (200).kdcut") - 1;
  // The suffix takes 12 bytes, so with a NAME_MAX of 255 the name may use 243: 81 Korean syllables
  // of 3 bytes fit, 82 do not.
  if (name.size() > 100 || wideToUtf8(name).size() + kNumberedSuffixBytes > NAME_MAX) return 2;
  for (char16_t c : name)
    if (!isPrintableUnit(c) || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) return 3;
  if (name.back() == u'.' || name.back() == u' ' || name.front() == u' ') return 4;
  // Only the part before the first dot counts, without trailing spaces and in upper case, so "con
  // .txt" is compared as "CON".
  std::u16string stem(name.substr(0, name.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  for (char16_t& c : stem) c = upperUnit(c);
  for (const char16_t* reserved : {u"CON", u"PRN", u"AUX", u"NUL", u"COM0", u"LPT0"})
    if (stem == reserved) return 5;
  // The length test lets "COM10" through, while "COM1" and the superscript digits are refused.
  if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT"))) {
    const char16_t d = stem[3];
    if ((d >= u'1' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3') return 5;
  }
  return 0;
}

bool containsNoCase(std::u16string_view text, std::u16string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  return lowerUnits(text).find(lowerUnits(needle)) != std::u16string::npos;
}
