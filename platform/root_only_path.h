// Whether only root can change what a path names: the test that a program must pass before it is
// run as root on a user's say-so (the update launcher, which asks pkexec for root).
#pragma once

#include <filesystem>

namespace platform {

// True when `file` resolves (through any links) to a regular file that root owns and no one else
// may write, inside folders that root owns and no one else may write, up to "/". A folder that
// others may write counts only when it is sticky (as /tmp is): there no one but root may rename
// or remove root's entries. Group write counts as anyone's, whichever group it is.
bool onlyRootCanChange(const std::filesystem::path& file);

}  // namespace platform
