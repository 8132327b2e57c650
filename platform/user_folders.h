// The user's base folders: local application data and the private temporary folder.
// Standard library and libc only.
#pragma once

#include <filesystem>

namespace platform {

// $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
std::filesystem::path localDataFolder();

// The private per-user temporary folder $TMPDIR/kordane-<uid> (mode 0700, owner checked, not a
// link) that holds every predictable name the program makes (automation files, downloads, logs);
// empty when it cannot be made safely.
std::filesystem::path privateTempFolder();

}  // namespace platform
