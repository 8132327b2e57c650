/*
 * Probes the disk for a speech tool and a model to go with it, and names the folders used for
 * installing. locateWhisper drives the search: it tries the given folder, then the list from
 * candidateFolders, calling findSpeechRuntime on each, which lets findBestSpeechModel rank the
 * model files by modelPreference. The sign of that score doubles as the English-only mark. File
 * system errors are taken as error codes, so a missing or unreadable folder counts as holding
 * nothing.
 */
#include "captions/speech_tool_location.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/switches.h"
#include "platform/text_case.h"
#include "platform/utf.h"
#include "project/project_paths.h"
#include "state/editor_state.h"

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const std::u16string& text) { return fs::path(wideToUtf8(text)); }

// A switch naming a folder: used when present, not empty and shorter than 260 characters.
fs::path folderSwitch(const char* name) { return pathOf(envString(name)); }

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Folders usually carry the execute permission too, so the regular file test has to come with it.
bool isProgram(const fs::path& path) { return isFile(path) && ::access(path.c_str(), X_OK) == 0; }

fs::path basePath() {
  const fs::path chosen = folderSwitch("KD_CUT_WHISPERBASE");
  if (!chosen.empty()) return chosen;
  const fs::path data = localDataFolder();
  // Joining onto an empty path would give the relative "Kordane/Cut" under the current folder, so
  // emptiness is passed on for callers to test.
  return data.empty() ? data : data / "Kordane" / "Cut";
}

void useConfiguredModel(SpeechToolLocation& location, const fs::path& configured) {
  location.model = configured;
  location.englishOnly = modelPreference(utf8ToWide(configured.string())) < 0;
}

struct Candidate {
  fs::path folder;
  bool genericNames;
};

// The installation folder, then the folders of programs: every PATH entry, /usr/local/bin and
// ~/.local/bin.
std::vector<Candidate> candidateFolders() {
  std::vector<Candidate> candidates;
  if (const fs::path base = basePath(); !base.empty()) candidates.push_back({base / "whisper", true});
  if (const char* path = std::getenv("PATH"); path && *path) {
    // Empty entries are skipped: "/a::/b" yields /a and /b. The last entry has no colon, and
    // emptying the rest ends the loop.
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) candidates.push_back({fs::path(std::string(entry)), false});
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  candidates.push_back({fs::path("/usr/local/bin"), false});
  if (const char* home = std::getenv("HOME"); home && *home) candidates.push_back({fs::path(home) / ".local" / "bin", false});
  return candidates;
}

// Directory order is unspecified; sorting makes equal candidates resolve the same way on each run.
// An error while reading ends the list early.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

std::filesystem::path speechToolDirSetting(const EditorState* state) {
  const fs::path chosen = folderSwitch("KD_CUT_WHISPERDIR");
  if (!chosen.empty()) return chosen;
  return state ? pathOf(state->whisperDir) : fs::path();
}

std::int32_t modelPreference(std::u16string_view name) {
  const std::u16string lower = lowerUnits(name);
  const bool englishOnly = lower.find(u".en.") != std::u16string::npos || lower.find(u"-en.") != std::u16string::npos;
  std::int32_t score = 0;
  const std::pair<const char16_t*, std::int32_t> sizes[] = {
      {u"large", 5}, {u"medium", 4}, {u"small", 3}, {u"base", 2}, {u"tiny", 1}};
  for (const auto& [word, value] : sizes) {
    if (lower.find(word) != std::u16string::npos) {
      score = value;
      break;
    }
  }
  // 100 outweighs the largest size score, so an English-only name ranks below any multilingual one
  // and is always negative: "ggml-medium.en.bin" gives 4 - 100 = -96, while "ggml-tiny.bin" gives
  // 1.
  return englishOnly ? score - 100 : score;
}

void findBestSpeechModel(const std::filesystem::path& folder, SpeechToolLocation& location, std::int32_t& best) {
  for (const fs::path& entry : sortedEntries(folder)) {
    if (!equalsAsciiNoCase(entry.extension().native(), ".bin") || !isFile(entry)) continue;
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(fs::file_size(entry, ec));
    if (ec || size < kSmallestModel) continue;
    const std::int32_t score = modelPreference(utf8ToWide(entry.filename().string()));
    // A tie keeps the earlier file: "ggml-small-q5_1.bin" sorts before "ggml-small.bin", both
    // score 3, and the first stays. As best lives in the caller, a second folder must beat the
    // first one's score.
    if (score <= best) continue;
    best = score;
    location.model = entry;
    location.englishOnly = score < 0;
  }
}

bool findSpeechRuntime(const std::filesystem::path& folder, SpeechToolLocation& location, bool genericNames) {
  if (folder.empty()) return false;
  for (const char* name : {kSpeechToolName, "main", "whisper"}) {
    // Compares pointers, not text: the list's first element is kSpeechToolName itself, so without
    // generic names the loop ends after that one.
    if (!genericNames && name != kSpeechToolName) break;
    const fs::path tool = folder / name;
    if (!isProgram(tool)) continue;
    location.tool = tool;
    location.toolFolder = folder;
    // Starts below the lowest possible score of -100, so even an English-only name without a size
    // word can be chosen.
    std::int32_t best = -1000;
    findBestSpeechModel(folder, location, best);
    findBestSpeechModel(folder / "models", location, best);
    return true;
  }
  return false;
}

bool locateWhisper(const std::filesystem::path& firstFolder, const std::u16string& modelSetting,
                   SpeechToolLocation& location) {
  location = SpeechToolLocation{};
  const fs::path configured = pathOf(modelSetting);
  const bool haveConfigured = !configured.empty() && isFile(configured);
  // A tool in the first folder settles the search, even when no model turns up and the result is
  // false. The configured model only fills in when that folder has none of its own.
  if (!firstFolder.empty() && findSpeechRuntime(firstFolder, location)) {
    if (location.model.empty() && haveConfigured) useConfiguredModel(location, configured);
    return !location.tool.empty() && !location.model.empty();
  }
  SpeechToolLocation kept;
  for (const Candidate& candidate : candidateFolders()) {
    SpeechToolLocation found;
    if (!findSpeechRuntime(candidate.folder, found, candidate.genericNames)) continue;
    if (!found.model.empty()) {
      location = found;
      return true;
    }
    // Remembers the first tool that came without a model. A later folder holding both still wins;
    // only when there is none is this tool paired with the configured model. On a false return the
    // location may still name the tool.
    if (kept.tool.empty()) kept = found;
  }
  location = kept;
  if (location.tool.empty()) return false;
  if (!haveConfigured) return false;
  useConfiguredModel(location, configured);
  return true;
}

std::filesystem::path speechToolBaseDir() {
  const fs::path base = basePath();
  std::error_code ec;
  // A chosen base is made one level deep only; the usual one with its "Kordane" parent.
  if (!folderSwitch("KD_CUT_WHISPERBASE").empty()) {
    fs::create_directory(base, ec);
  } else if (!base.empty()) {
    fs::create_directories(base, ec);
  }
  // The path is returned even when the folder could not be made.
  return base;
}

std::filesystem::path whisperBaseFolder() {
  const fs::path base = speechToolBaseDir();
  return base.empty() ? base : base / "whisper";
}

std::filesystem::path speechStagingDir() {
  const fs::path base = speechToolBaseDir();
  return base.empty() ? base : base / ".staging";
}

std::filesystem::path findWhisperCli(const std::filesystem::path& folder, int depth) {
  if (depth >= 3) return {};
  std::error_code ec;
  const fs::path here = folder / kSpeechToolName;
  if (fs::exists(fs::symlink_status(here, ec))) return here;
  for (const fs::path& entry : sortedEntries(folder)) {
    // The link itself is examined, so linked folders are not entered and the search stays inside
    // the unpacked tree. It goes depth first by name: a/b/whisper-cli is found before
    // c/whisper-cli.
    if (!fs::is_directory(fs::symlink_status(entry, ec))) continue;
    const fs::path found = findWhisperCli(entry, depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}
