// Root for tests that need it, on any machine. The installer launcher's own work happens as root;
// the tests run as root on CI, and as a developer's own user elsewhere. A user namespace in which
// the test's user is root (`unshare -r`) gives the second the same path as the first. With a mount
// namespace as well, the namespace gets a binfmt_misc of its own (Linux 6.7 and later), through
// which files that begin with "MZ" (the signed test installers) run as a stand-in program: the
// system's binfmt_misc is never touched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nsroot {

// A shell command prefix: "PREFIX PROGRAM ARGS..." runs PROGRAM as root of a new user namespace;
// with `peRunner`, also in a mount namespace whose binfmt_misc starts "MZ" files with `peRunner`
// (an absolute path without blanks, colons or quotes) given the file's path and arguments.
inline std::string asRoot(const std::filesystem::path& peRunner = {}) {
  if (peRunner.empty()) return "unshare -r";
  return "unshare -r -m sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && "
         "echo :kd-test-pe:M::MZ::" + peRunner.string() +
         ": > /proc/sys/fs/binfmt_misc/register && exec \"$0\" \"$@\"'";
}

// Whether a command prefix works on this machine (the kernel may refuse user namespaces, or a
// binfmt_misc inside one).
inline bool prefixWorks(const std::string& prefix) {
  return std::system((prefix + " true >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command as nobody: the tests' way to the launcher's path for a user who is not root
// when they themselves run as root.
inline constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

}  // namespace nsroot
