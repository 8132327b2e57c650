// One pass over a folder's entries as the home page's lists need them: name, kind, size and last
// change, without following links, sorted by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct FolderEntry {
  std::string name;        // UTF-8; entries whose names are not valid UTF-8 are left out
  bool isFolder = false;
  bool isRegular = false;  // a plain file (not a folder, link or device)
  uint64_t size = 0;
  int64_t lastWrite = 0;   // nanoseconds since 1970-01-01 UTC
};

// Calls `visit` for every entry whose name ends in `suffix`, in the order of their names (letter
// case aside, as compareNamesNoCase orders them), until `visit` returns false. False when the
// folder cannot be opened or read to its end (the entries read are still visited); a stop asked by
// `visit` is not a failure.
bool forEachFolderEntry(const std::filesystem::path& folder, std::string_view suffix,
                        const std::function<bool(const FolderEntry&)>& visit);
