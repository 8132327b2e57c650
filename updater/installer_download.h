// The installer download: a worker fetches "/dl/<key>" into a new folder of its own
// ("kdpc-upd-" + 12 hex digits) in the user's private temporary folder, hashing while it writes and
// keeping the file only with the entry's exact size and SHA-256. An earlier download that still
// matches is reused; download folders a day old are removed, never anything outside the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/manifest.h"

struct DownloadJob {
  UpdateEntry entry;                   // key, size and sha256 are used
  std::filesystem::path targetPath;    // download folder / installer file name
  std::string result;                  // empty on success, else the failure's status word
};

// KiB received so far and KiB expected, reported at most every 150 ms.
using DownloadProgress = std::function<void(std::int64_t doneKiB, std::int64_t totalKiB)>;

// Runs the download on the calling thread; true on success (the file is kept). On failure
// job.result holds "dl-open", "dl-length", "dl-create", "cancelled", "dl-stall", "dl-read",
// "dl-write", "dl-too-long", "dl-short" or "dl-sha", and no partial file remains.
// `cancelled` is asked before every piece; `receiveTimeoutMs` bounds a time without data.
bool downloadInstaller(DownloadJob& job, long receiveTimeoutMs, const std::function<bool()>& cancelled,
                       const DownloadProgress& progress);

// An earlier download in a "kdpc-upd-*" folder that matches the entry's digest and size; the first
// such in the folder's listing wins. Empty when there is none.
std::filesystem::path findCachedDownload(const std::string& fileName, const UpdateEntry& entry);

// A new, empty download folder (mode 0700); empty after 16 names that could not be made.
std::filesystem::path makeUpdateTempFolder();

// Removes every "kdpc-upd-*" folder whose last change is at least a day old, except `spare`: the
// files directly inside go, then the folder, which stays when anything else remained.
void deleteUpdateFolders(const std::filesystem::path& spare);
