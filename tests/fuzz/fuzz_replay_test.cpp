// Every input the fuzz targets ever found a fault with is kept under tests/fuzz/regressions/
// TARGET and replayed here through the target's own entry point, under the test build's
// sanitizers. A broken rule stops the program, so the file being replayed is named first. The
// installer findings keep the trust anchor of the run that found them beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "tools/fuzz/fuzz_entries.h"

namespace fs = std::filesystem;

namespace {

struct Target {
  const char* folder;
  int (*entry)(const std::uint8_t*, std::size_t);
};

constexpr Target kTargets[] = {
    {"project", fuzzProjectFile},     {"subrip", fuzzSubRip},     {"manifest", fuzzUpdateManifest},
    {"installer", fuzzInstallerSignature}, {"settings", fuzzSettingsFile}, {"trash", fuzzTrashRecord},
    {"zip", fuzzSpeechToolZip},
};

std::vector<fs::path> keptInputs(const char* target) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(KD_SOURCE_DIR) / "tests/fuzz/regressions" / target, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, KeptFindingsPassEveryTarget) {
  // The installer findings were signed under the test authority of the run that found them.
  const fs::path anchors = fs::path(KD_SOURCE_DIR) / "tests/fuzz/regressions/installer-anchors.pem";
  ::setenv("KD_FUZZ_ANCHORS", anchors.c_str(), 1);
  for (const Target& target : kTargets) {
    std::cerr << target.folder << ": the empty input\n";
    target.entry(nullptr, 0);
    for (const fs::path& file : keptInputs(target.folder)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::cerr << target.folder << ": " << file.filename().string() << "\n";
      EXPECT_EQ(target.entry(bytes.data(), bytes.size()), 0) << file;
    }
  }
}

}  // namespace
