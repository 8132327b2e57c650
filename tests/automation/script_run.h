// Runs the built program with KD_CUT_ switches and reads the result files it leaves.
#pragma once

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/program_run.h"

inline std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::string text;
  if (!platform::readWholeFile(file, text)) return {};
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first line that begins with `key`, empty when there is none.
inline std::string lineOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key, 0) == 0) return line;
  return {};
}

// Whether the line holds the blank-separated field, e.g. "n=3".
inline bool has(const std::string& line, const std::string& field) {
  return (" " + line + " ").find(" " + field + " ") != std::string::npos;
}

// The number after "name=" in a dump line; INT32_MIN when the field is missing.
inline int field(const std::string& line, const std::string& name) {
  const size_t at = (" " + line).find(" " + name + "=");
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(line.substr(at + name.size() + 1));
}

class ScriptRunner : public ProgramRun {
 protected:
  // Runs the program with the switches (KD_CUT_QUIT=1 added) and returns its exit code.
  int run(std::vector<std::string> switches, std::chrono::seconds limit = std::chrono::seconds(180)) {
    switches.push_back("KD_CUT_QUIT=1");
    return waitExit(start(kProgram, {}, switches), limit);
  }
  // An exclusive phase leaves the program running: waits until `file` holds a line beginning with
  // `lastKey`, then ends the program. False when that line never came.
  bool runUntil(const std::vector<std::string>& switches, const std::filesystem::path& file, const std::string& lastKey) {
    const pid_t pid = start(kProgram, {}, switches);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < until) {
      seen = !lineOf(linesOf(file), lastKey).empty();
      if (!seen && waitExit(pid, std::chrono::milliseconds(50)) != -1) return !lineOf(linesOf(file), lastKey).empty();
    }
    ::kill(pid, SIGTERM);
    if (waitExit(pid, std::chrono::seconds(20)) == -1) ::kill(pid, SIGKILL);
    waitExit(pid, std::chrono::seconds(5));
    return seen;
  }
  std::string dumpArg() const { return "KD_CUT_DUMP=" + (home / "d.txt").string(); }
  std::vector<std::string> dump() const { return linesOf(home / "d.txt"); }
};
