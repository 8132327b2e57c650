// The translation self-test run's own checks: whether the screenshot folder lies inside the
// inventory's folder, the fingerprint of the user's own state (settings, the editor's data, the
// Videos and Documents folders, the program's temporary files) taken at start and again at the
// end, the guard probe that proves no program starts and no page opens, and the three closing
// "check" lines of the inventory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Both exist and `path` names `folder` itself or something below it, after resolving links.
bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Drops KD_I18N_SHOTS and the screenshot folder when they do not lie inside the inventory's folder.
void checkShotsFolder(const std::u16string& inventoryPath);

struct StateHasher {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  bool failed = false;  // some part of the user's state could not be read
  void mix(const void* data, std::size_t size);
  void mixText(const std::string& text);  // the bytes, then a bar
};
// Mixes a folder tree: each entry's path, size and time, the content of files up to 8 MiB, seven
// levels deep. Depth -1: the top level only, without contents. A missing folder mixes "<none>".
void hashFolderTree(StateHasher& hasher, const std::filesystem::path& folder, int depth);
// 16 hexadecimal digits, or "unmeasured" when anything could not be read.
std::string userStateFingerprint();

// Takes the "before" fingerprint once; the start of a translation run calls it first thing, so
// nothing the start-up does can hide from the comparison.
void noteUserStateAtStart();
const std::string& userStateAtStart();

// Asks to open a file and to start a program, both of which the probe hooks refuse and record.
void runGuardProbe();
// store-redirected, userstate-untouched and class-separate, recorded as "check" entries.
void recordClosingChecks();
