// Value reads of the settings store from a file of one long section, at 64 KiB and 256 KiB: a read
// right after another process replaced the file (which parses it again) and the mean of 1,000 reads
// of an unchanged file, each the median of its runs. Prints "settings-changed-read-<size>k-ms VALUE",
// "settings-read-<size>k-us VALUE" and "settings-read-<size>k-parses VALUE" (the parses of the
// 1,000 reads of an unchanged file: 0 when the file is parsed once per change) lines.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings_store.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kKey = "HKCU\\Software\\Kordane Cut";

// One section of `bytes` or a little more: string values of about 25 bytes a line.
std::string longSection(std::size_t bytes, int& values) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Kordane Cut]\n";
  for (values = 0; text.size() < bytes; ++values) text += "\"Value" + std::to_string(values) + "\"=\"값값값\"\n";
  return text;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/kd-settings-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path home = pattern;
  ::setenv("XDG_CONFIG_HOME", pattern, 1);
  std::filesystem::create_directories(home / "Kordane");
  const std::filesystem::path file = settings::storeFileFor(kKey);
  int status = 0;
  for (const std::size_t kib : {64, 256}) {
    int values = 0;
    const std::string text = longSection(kib * 1024, values);
    const std::string last = "Value" + std::to_string(values - 1);
    std::vector<double> changed, unchanged;
    std::uint64_t unchangedParses = 0;
    for (int run = 0; run < 15; ++run) {
      // Replaced as another process replaces it: a new file under the name.
      if (!platform::replaceFileContents(file, text)) return 1;
      const auto start = Clock::now();
      if (settings::readString(kKey, last) != u"값값값") status = 1;
      changed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      constexpr int kReads = 1000;
      const std::uint64_t parsedBefore = settings::storeTextsParsed();
      const auto again = Clock::now();
      for (int read = 0; read < kReads; ++read)
        if (settings::readString(kKey, "Value" + std::to_string(read * 7 % values)) != u"값값값") status = 1;
      unchanged.push_back(std::chrono::duration<double, std::micro>(Clock::now() - again).count() / kReads);
      unchangedParses = std::max(unchangedParses, settings::storeTextsParsed() - parsedBefore);
    }
    std::printf("settings-changed-read-%zuk-ms %.3f\n", kib, median(changed));
    std::printf("settings-read-%zuk-us %.3f\n", kib, median(unchanged));
    std::printf("settings-read-%zuk-parses %llu\n", kib, static_cast<unsigned long long>(unchangedParses));
  }
  platform::deleteFolderTree(home);
  return status;
}
