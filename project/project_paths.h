// Folders the project model saves into or refuses to save into, and the tick clock of its
// bookkeeping.
#pragma once

#include <cstdint>
#include <filesystem>

// $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
std::filesystem::path localDataFolder();
// The user's real data folder of the editor: localDataFolder()/"Kordane Cut"; empty when unknown.
std::filesystem::path realDataFolder();
// The private per-user temporary folder (mode 0700, owner checked) that holds the predictable
// names of automation runs; empty when it cannot be made safely.
std::filesystem::path privateTempFolder();
// Milliseconds of a steady clock, wrapping at 32 bits like the design's tick counts.
uint32_t tickCount();
// True when `inner` lies strictly inside `folder` (exact, case-sensitive comparison).
bool pathIsInside(const std::filesystem::path& inner, const std::filesystem::path& folder);
