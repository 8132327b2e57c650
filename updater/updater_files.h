// The small pieces every part of the updater uses: the record the editor hands over, the
// process-wide application identifier, the updater's folders, and whole-file reads, writes and
// hashes. None of them shows or logs anything; each reports failure through its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/window_messages.h"

struct UpdaterStartInfo {
  std::string appId;    // names the manifest entry, the data folder, the settings key and log lines
  std::string version;  // the running version, three dot-separated numbers
  std::u16string title;  // caption of every updater window and box; "Kordane" when empty
  WindowHandle mainWindow = nullptr;
};

// The application identifier that every status-log line carries; empty until the updater starts.
std::string updaterAppId();
void setUpdaterAppId(const std::string& appId);

// Whole seconds since the last change of the file or folder (links not followed), 0 when that
// lies in the future, -1 when it cannot be read.
std::int64_t fileAgeSeconds(const std::filesystem::path& path);

// $XDG_DATA_HOME/Kordane/<appId with a capital first letter>, so "cut" and "CUT" both name the
// editor's one folder "Kordane/Cut"; created when missing. Empty when there is no data folder.
std::filesystem::path updaterDataFolder(const std::string& appId);

// The user's private temporary folder (0700, owner checked), which holds the download folders and
// the status log; empty when it cannot be made safely.
std::filesystem::path updaterTempFolder();

// SHA-256 (64 lower-case hex digits) and length of everything read from `fd` to its end.
bool sha256OfDescriptor(int fd, std::string& hex, std::int64_t& length);
// The same for a regular file that is not a link.
bool sha256OfFile(const std::filesystem::path& path, std::string& hex, std::int64_t& length);

// True when the whole file was read and is at most `limit` bytes long.
bool readSmallFile(const std::filesystem::path& path, std::string& out, std::size_t limit);
// Replaces the file with `bytes` durably; true when every byte reached the disk.
bool writeWholeFile(const std::filesystem::path& path, const std::string& bytes);
