/*
 * Turns an update outcome into one tab-separated line and appends it to the log in the updater's
 * temporary folder. The application id comes from the process-wide slot at the time of logging;
 * without a folder the line is dropped.
 */
#include "updater/status_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "platform/files.h"
#include "updater/updater_files.h"

std::string statusLogLine(std::int64_t unixSeconds, const std::string& appId, const std::string& word,
                          const std::string& detail) {
  std::string line = std::to_string(unixSeconds) + "\t" + appId + "\t" + word;
  // An empty detail adds no tab, so such a line has three fields, not four.
  if (!detail.empty()) line += "\t" + detail;
  line += "\r\n";
  return line;
}

void logUpdateStatus(const std::string& word, const std::string& detail) {
  const std::filesystem::path folder = updaterTempFolder();
  if (folder.empty()) return;
  const std::string line =
      statusLogLine(static_cast<std::int64_t>(std::time(nullptr)), updaterAppId(), word, detail);
  // One write to a file opened for appending, so lines of two processes never interleave.
  platform::UniqueFd fd(::open((folder / kStatusLogName).c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.valid()) platform::writeAll(fd.fd, line.data(), line.size());
}
