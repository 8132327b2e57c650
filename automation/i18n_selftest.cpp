/*
 * Measures whether a self-test run changed the user's files. userStateFingerprint mixes the
 * settings, the program's data folders, the top level of the video and document folders and the
 * program's temporary files into one 64-bit hash. noteUserStateAtStart keeps the value from before
 * the run, so it has to be called before anything writes; recordClosingChecks takes a second value
 * and records whether the two agree. Reading errors set failed in the hasher that the steps share,
 * and the result then becomes "unmeasured" instead of a hash.
 */
#include "automation/i18n_selftest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "automation/text_capture.h"
#include "platform/child_process.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process_values.h"
#include "platform/settings_store.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "project/projects_folder.h"

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// Files above 8 MiB count by name, size and time alone.
constexpr std::uintmax_t kLargestHashedFile = 8u << 20;

// canonical follows links and needs the path to exist. A missing path comes back empty, which
// isPathInside answers with false.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::canonical(std::filesystem::absolute(p, ec), ec);
  return ec ? std::filesystem::path() : full;
}

std::filesystem::path inventoryFolder(const std::u16string& inventoryPath) {
  const std::string path = wideToUtf8(inventoryPath);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::filesystem::path(".") : std::filesystem::path(path.substr(0, slash));
}

void mixEntry(StateHasher& h, const std::string& name, const struct stat& st) {
  h.mixText(name);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::int64_t time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  h.mix(&size, sizeof size);
  h.mix(&time, sizeof time);
}

// A name that is not a regular file (a FIFO in the settings file's place) is not waited on: it
// counts as unreadable.
void mixFileContent(StateHasher& h, const std::filesystem::path& file) {
  const platform::UniqueFd fd = platform::openRegularForReading(file);
  if (!fd.valid()) {
    h.failed = true;
    return;
  }
  std::vector<char> block(65536);
  for (;;) {
    const ssize_t got = ::read(fd.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) h.failed = true;
    if (got <= 0) return;
    h.mix(block.data(), static_cast<std::size_t>(got));
  }
}

std::string before;
bool beforeTaken = false;

}  // namespace

void StateHasher::mix(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
}

void StateHasher::mixText(const std::string& text) {
  mix(text.data(), text.size());
  // The end mark keeps neighbouring texts apart: without it "ab" then "c" would hash like "a" then
  // "bc".
  mix("|", 1);
}

bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::string p = resolved(path).string(), f = resolved(folder).string();
  if (p.empty() || f.empty()) return false;
  // The closing slashes keep /a/bc from counting as inside /a/b. A folder counts as inside itself.
  if (p.back() != '/') p += '/';
  if (f.back() != '/') f += '/';
  return p.size() >= f.size() && p.compare(0, f.size(), f) == 0;
}

// Drops a screenshot folder, from either setting, that does not lie within the inventory's folder.
// One that does not exist yet is dropped too, because it cannot be resolved.
void checkShotsFolder(const std::u16string& inventoryPath) {
  const std::filesystem::path folder = inventoryFolder(inventoryPath);
  if (const char* shots = std::getenv("KD_I18N_SHOTS"); shots && !isPathInside(shots, folder))
    ::unsetenv("KD_I18N_SHOTS");
  if (!automationShotFolder().empty() && !isPathInside(wideToUtf8(automationShotFolder()), folder))
    automationShotFolder().clear();
}

// A depth of -1 takes only the entries' names, sizes and times. From 0 on, file contents are read
// as well and subfolders entered, down to depth 6, whose own subfolders are listed but not opened.
void hashFolderTree(StateHasher& h, const std::filesystem::path& folder, int depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // A missing folder is a state of its own and gets a marker in the hash; other errors make the
    // result unmeasured.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) h.failed = true;
    h.mixText("<none>");
    return;
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) {
      h.failed = true;
      continue;
    }
    mixEntry(h, entry.string(), st);
    if (depth < 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < 6) hashFolderTree(h, entry, depth + 1);
    } else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kLargestHashedFile) {
      mixFileContent(h, entry);
    }
  }
  // A failed increment ends the loop as if the folder were finished, so the error is only seen
  // here.
  if (ec) h.failed = true;
}

std::string userStateFingerprint() {
  StateHasher h;
  // The settings: the whole store file of the current user.
  const std::filesystem::path settings = settings::storeFileFor("HKCU\\Software\\Kordane Cut");
  std::error_code ec;
  // When exists itself fails, the file is not taken as missing: mixFileContent tries it and sets
  // failed if it cannot be opened.
  if (!std::filesystem::exists(settings, ec) && !ec) {
    h.mixText("<noreg>");
  } else {
    mixFileContent(h, settings);
    h.mixText("");
  }
  const std::filesystem::path data = platform::localDataFolder();
  if (data.empty()) {
    h.failed = true;
  } else {
    hashFolderTree(h, data / "Kordane Cut", 0);
    hashFolderTree(h, data / "Kordane" / "Cut", 0);
  }
  for (const auto location : {QStandardPaths::MoviesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty()) h.failed = true;
    else hashFolderTree(h, std::filesystem::path(folder.toStdString()), -1);
  }
  // The program's temporary files: its names in the temporary folder and its private folder there.
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) {
    h.failed = true;
  } else {
    for (std::filesystem::directory_iterator it(temp, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      struct stat st {};
      // Unlike in hashFolderTree, a file that vanishes before lstat is left out and does not spoil
      // the measurement.
      if (name.rfind("kdcut", 0) == 0 && ::lstat(it->path().c_str(), &st) == 0) mixEntry(h, name, st);
    }
    if (ec) h.failed = true;
    hashFolderTree(h, temp / ("kordane-" + std::to_string(::getuid())), 0);
  }
  if (h.failed) return "unmeasured";
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h.hash));
  return text;
}

void noteUserStateAtStart() {
  // Only the first call measures; a later one would replace the starting value with one taken
  // during the run.
  if (beforeTaken) return;
  before = userStateFingerprint();
  beforeTaken = true;
}

const std::string& userStateAtStart() {
  // Measures now if that was not done before, so without an earlier call the value is not that of
  // the start.
  noteUserStateAtStart();
  return before;
}

void runGuardProbe() {
  setAutomationStep(u"guard");
  platform::openWebPage("file:///KordaneNoSuchDir/KordaneGuardProbe.txt");
  platform::ChildProcess child;
  // A child that does start is killed at once.
  if (platform::startChild({"KordaneGuardProbe", "--KordaneGuardProbe"}, false, child)) platform::killChild(child);
}

void recordClosingChecks() {
  const std::string inventory = wideToUtf8(selfTestInventoryPath);
  const std::size_t slash = inventory.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : inventory.substr(0, slash + 1);
  const std::string projects = projectsFolder().string();
  // Strictly below, compared as text: with the inventory in /t/, a projects folder /t/p gives 1
  // and /t/ itself gives 0. An inventory path without a slash gives 0.
  const bool redirected = !folder.empty() && projects.size() > folder.size() && projects.compare(0, folder.size(), folder) == 0;
  recordShownText(u"check", redirected ? u"store-redirected:1" : u"store-redirected:0", 0);
  const std::string after = userStateFingerprint();
  const std::string& start = userStateAtStart();
  // An unmeasured side is reported as such; otherwise two failed measurements would compare equal
  // and read as untouched.
  const char16_t* untouched = (start == "unmeasured" || after == "unmeasured") ? u"userstate-untouched:unmeasured"
                              : start == after                                 ? u"userstate-untouched:1"
                                                                               : u"userstate-untouched:0";
  recordShownText(u"check", untouched, 0);
  recordShownText(u"check", mainWindowClass != u"KordaneCutMain" ? u"class-separate:1" : u"class-separate:0", 0);
}
