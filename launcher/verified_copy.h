// The installer that root will start: a copy no other user can touch, checked against the digest
// that the updater verified.
//
// The download folder belongs to the user, so any process of that user may put other bytes under
// the installer's name while the elevation prompt is open. The launcher therefore reads the file
// once (not through a link, and only when it is a regular file), keeps the bytes in a fresh folder
// of its own (mode 0700, owned by the root it runs as), and hashes the copy it is about to start.
#pragma once

#include <filesystem>
#include <string>

struct VerifiedCopy {
  std::filesystem::path folder;   // made by this run; empty when none was made
  std::filesystem::path program;  // the copy inside it, mode 0700
};

// True when 'text' is 64 hexadecimal digits (either letter case).
bool isSha256Hex(const std::string& text);

// Copies `installer` into a new private folder under /tmp and checks the copy's SHA-256 against
// `sha256Hex`. False when the file is missing, a link, not a regular file, unreadable, or its copy
// does not match; `copy.folder` then still names whatever was made, for removeVerifiedCopy.
bool makeVerifiedCopy(const std::filesystem::path& installer, const std::string& sha256Hex, VerifiedCopy& copy);

// Removes the folder with everything in it (links inside are removed, never followed).
void removeVerifiedCopy(VerifiedCopy& copy);
