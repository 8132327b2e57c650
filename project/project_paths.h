// Folders the project model saves into or refuses to save into, and the tick clock of its
// bookkeeping.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/user_folders.h"

// The user's base folders, as the project code has always named them.
using platform::localDataFolder;
using platform::privateTempFolder;
// The user's real data folder of the editor: localDataFolder()/"Kordane Cut"; empty when unknown.
std::filesystem::path realDataFolder();
// Milliseconds of a steady clock, wrapping at 32 bits like the design's tick counts.
uint32_t tickCount();
// True when `inner` lies strictly inside `folder` (exact, case-sensitive comparison).
bool pathIsInside(const std::filesystem::path& inner, const std::filesystem::path& folder);
