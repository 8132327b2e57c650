// The text of a file that a test expects to be short (a file left as it was, a marker), read for a
// comparison. GoogleTest prints a std::string operand whole, so a failing comparison of a file that
// became an export or a copy of hundreds of MiB would print all of it; here at most `limit` bytes
// are read, and a longer file reads as its first bytes and its size, which equals no short text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

inline std::string shortFileText(const std::filesystem::path& path, std::size_t limit = 1024) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() <= limit) return text;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  text.resize(64);
  return text + "... (" + (error ? std::string("more than ") + std::to_string(limit) : std::to_string(size)) +
         " bytes)";
}
