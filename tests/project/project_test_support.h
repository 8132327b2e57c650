// Small helpers of the project tests: media files made by the ffmpeg command, file access, and a
// private HOME/XDG set-up.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_home.h"

extern char** environ;

namespace projtest {

inline bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A small video with sound of the given length in seconds.
inline std::filesystem::path makeVideo(const std::filesystem::path& file, int seconds) {
  const std::string t = std::to_string(seconds);
  run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + t, "-f",
       "lavfi", "-i", "sine=frequency=440:duration=" + t, "-pix_fmt", "yuv420p", "-shortest", file.string()});
  return file;
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

}  // namespace projtest
