// The update launcher as the install rule puts it: `cmake --install` of this build into a fresh
// prefix under /tmp, which leaves it in <prefix>/libexec/kordane-cut/. The launcher asks pkexec for
// root, and the updater runs it, only from a file that root alone can change, so the copy must
// belong to root: the tests that need it run as root (as CI does) and skip elsewhere with
// `skipReason`; as root, an empty `program` means that the install rule failed. The test's
// CMakeLists passes the build's cmake as KD_CMAKE_COMMAND.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"

struct InstalledLauncher {
  std::filesystem::path prefix, program;
  std::string skipReason;  // set when not root

  InstalledLauncher() {
    if (::geteuid() != 0) {
      skipReason = "only root can install the launcher where it may ask for root (run the tests as root)";
      return;
    }
    char pattern[] = "/tmp/kd-prefix-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    prefix = pattern;
    ::chmod(prefix.c_str(), 0755);  // users who are not root run the launcher too
    const std::string command = std::string("'") + KD_CMAKE_COMMAND + "' --install '" + KD_BUILD_DIR + "' --prefix '" +
                                prefix.string() + "' --component launcher >/dev/null";
    const std::filesystem::path installed = prefix / "libexec" / "kordane-cut" / "kordane-cut-launcher";
    if (std::system(command.c_str()) == 0 && std::filesystem::exists(installed)) program = installed;
  }
  ~InstalledLauncher() { platform::deleteFolderTree(prefix); }
  InstalledLauncher(const InstalledLauncher&) = delete;
  InstalledLauncher& operator=(const InstalledLauncher&) = delete;
};
