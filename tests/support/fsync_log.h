// Records every fsync of the test program that links this file: its own definition of fsync takes
// the calls of the program's libraries, notes what the descriptor named at that moment and whether
// it was a folder, and then syncs for real. A file synced under its temporary name, followed by its
// folder, shows a write that reached the disk before its rename and a rename that did too.
#pragma once

#include <filesystem>
#include <vector>

namespace fsynclog {

struct Call {
  std::filesystem::path path;
  bool folder = false;
};

std::vector<Call> calls();
void clear();

}  // namespace fsynclog
