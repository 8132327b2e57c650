// A symbolic link planted at the name of a side file that a switch names (a log, a probe, a dump),
// pointing at a file of its own whose bytes must survive whatever the program writes under that
// name: a log refuses to append through it, a file made anew replaces the link. The victim goes
// with the object; the name stays the test's.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

struct PlantedLink {
  static constexpr const char* kBytes = "not the program's\n";
  std::filesystem::path name, victim;

  explicit PlantedLink(std::filesystem::path at) : name(std::move(at)), victim(name.string() + ".victim") {
    std::ofstream(victim) << kBytes;
    std::filesystem::create_symlink(victim, name);
  }
  ~PlantedLink() {
    std::error_code ignored;
    std::filesystem::remove(victim, ignored);
  }
  PlantedLink(const PlantedLink&) = delete;
  PlantedLink& operator=(const PlantedLink&) = delete;
  bool victimKept() const {
    std::string bytes;
    return platform::readWholeFile(victim, bytes) && bytes == kBytes;
  }
  bool linkStands() const { return std::filesystem::is_symlink(name); }
  // The name as a plain file again, for what follows in the test.
  void remove() const { std::filesystem::remove(name); }
};
