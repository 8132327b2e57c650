// Folders the project model saves into or refuses to save into, and the tick clock of its
// bookkeeping.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/ticks.h"
#include "platform/user_folders.h"

// The user's base folders, as the project code has always named them.
using platform::localDataFolder;
using platform::privateTempFolder;
// The user's real data folder of the editor: localDataFolder()/"Kordane Cut"; empty when unknown.
std::filesystem::path realDataFolder();
// tickCount() (milliseconds of a steady clock, wrapping at 32 bits) is the window code's own clock
// of platform/ticks.h: one definition for every caller, so a test that holds that clock holds it
// for the saves' stamps too.
// True when `inner` lies strictly inside `folder` (exact, case-sensitive comparison).
bool pathIsInside(const std::filesystem::path& inner, const std::filesystem::path& folder);
