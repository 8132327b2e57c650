#include "launcher/elevation.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/root_only_path.h"

void rerunThroughPkexec(const std::string& installer, const std::string& sha256) {
  // pkexec wants the program as an absolute path and starts it in another folder, so both paths
  // are made absolute here.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !platform::onlyRootCanChange(self)) return;
  const std::filesystem::path target = std::filesystem::absolute(installer, ec);
  if (ec) return;
  std::string pkexec = "pkexec", program = self.string(), mark = kElevatedRunMark, file = target.string(),
              digest = sha256, automatic = "/AUTO";
  std::vector<char*> argv{pkexec.data(), program.data(), mark.data(), file.data(), digest.data(), automatic.data(),
                          nullptr};
  ::execvp(argv[0], argv.data());
}
