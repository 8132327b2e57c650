// The entry points of the fuzz targets. Each takes one input as the outside world would hand it
// over (a file's bytes), runs it through the real reader and checks what must hold for any input;
// a broken rule stops the process at once, so both the fuzzer and the test that replays kept
// findings see it. tools/fuzz/fuzz_main.cpp turns one entry into a libFuzzer program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// Stops the process when a rule that every input must keep is broken.
inline void fuzzRequire(bool holds) {
  if (!holds) __builtin_trap();
}

// The input as bytes.
inline std::string_view fuzzBytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A private folder for the targets that need files (in /dev/shm when it exists), made once per
// process and named by `what`; every target removes what it wrote before it returns.
std::filesystem::path fuzzScratchFolder(const char* what);
// Writes the bytes as the whole content of `path`; false when it could not.
bool fuzzWriteFile(const std::filesystem::path& path, std::string_view bytes);

int fuzzProjectFile(const std::uint8_t* data, std::size_t size);
int fuzzSubRip(const std::uint8_t* data, std::size_t size);
int fuzzUpdateManifest(const std::uint8_t* data, std::size_t size);
int fuzzInstallerSignature(const std::uint8_t* data, std::size_t size);
int fuzzSettingsFile(const std::uint8_t* data, std::size_t size);
int fuzzTrashRecord(const std::uint8_t* data, std::size_t size);
int fuzzSpeechToolZip(const std::uint8_t* data, std::size_t size);
